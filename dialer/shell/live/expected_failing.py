"""Checks of the live sessions that fail until mends made elsewhere are in. Empty this table
once they are: a check listed here that holds makes its session fail, so that the table stays
true."""

EXPECTED_FAILING = {}
