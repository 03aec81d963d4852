// Resource ids of the contacts windows (contacts: address book, contact and group dialogs, card
// phone book).
#pragma once
