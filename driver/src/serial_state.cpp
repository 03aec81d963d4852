// The interrupt pipe's SERIAL_STATE notification.
#include "driver/src/kyt_driver.h"

BOOLEAN ParseSerialState(const UCHAR* data, ULONG length, ULONG* lines) {
    // bmRequestType, bNotification, wValue, wIndex, wLength (2), then the state bits.
    if (!data || !lines || length < KYT_SERIAL_STATE_LENGTH) return FALSE;
    if (data[0] != KYT_CLASS_INTERFACE_IN || data[1] != USB_CDC_NOTIFY_SERIAL_STATE) return FALSE;
    if (data[6] != 2) return FALSE;
    ULONG v = 0;
    if (data[8] & KYT_SERIAL_STATE_RX_CARRIER) v |= SERIAL_MSR_DCD;
    if (data[8] & KYT_SERIAL_STATE_TX_CARRIER) v |= SERIAL_MSR_DSR;
    *lines = v;
    return TRUE;
}
