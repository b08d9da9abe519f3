/* The chips' descriptors and their answers to the requests that Linux's drivers
 * send (cdc-acm, ch341, cp210x, pl2303 as of Linux 6.1). A request a chip does not
 * know is taken (or answered with zeros), as the real chips mostly do. */
#include "Chips.h"

#include <stdio.h>
#include <string.h>

#define LE16(v) ((v) & 0xff), ((v) >> 8)
#define CONFIG(total, interfaces) 9, USB_DT_CONFIG, LE16(total), interfaces, 1, 0, 0x80, 50
#define INTERFACE(number, endpoints, cls, sub, proto) 9, USB_DT_INTERFACE, number, 0, endpoints, cls, sub, proto, 0
#define BULK(address) 7, USB_DT_ENDPOINT, address, USB_ENDPOINT_XFER_BULK, LE16(CHIP_PACKET), 0
#define INTERRUPT(address, size) 7, USB_DT_ENDPOINT, address, USB_ENDPOINT_XFER_INT, LE16(size), 16

static const unsigned char AcmConfig[] = {
    CONFIG(67, 2),
    INTERFACE(0, 1, 0x02, 0x02, 0x01),
    5, 0x24, 0x00, LE16(0x0110), /* header */
    5, 0x24, 0x01, 0x00, 1,      /* call management: data on interface 1 */
    4, 0x24, 0x02, 0x02,         /* ACM: line coding and line state */
    5, 0x24, 0x06, 0, 1,         /* union: control 0, data 1 */
    INTERRUPT(CHIP_INT_IN, 16),
    INTERFACE(1, 2, 0x0a, 0x00, 0x00),
    BULK(CHIP_BULK_IN),
    BULK(CHIP_BULK_OUT),
};

static const unsigned char Ch341Config[] = {
    CONFIG(39, 1), INTERFACE(0, 3, 0xff, 0x01, 0x02), BULK(CHIP_BULK_IN), BULK(CHIP_BULK_OUT), INTERRUPT(CHIP_INT_IN, 8),
};

static const unsigned char Cp210xConfig[] = {
    CONFIG(32, 1), INTERFACE(0, 2, 0xff, 0x00, 0x00), BULK(CHIP_BULK_IN), BULK(CHIP_BULK_OUT),
};

static const unsigned char Pl2303Config[] = {
    CONFIG(39, 1), INTERFACE(0, 3, 0xff, 0x00, 0x00), INTERRUPT(CHIP_INT_IN, 10), BULK(CHIP_BULK_OUT), BULK(CHIP_BULK_IN),
};

static unsigned Le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24;
}

static int Copy(unsigned char* reply, const struct usb_ctrlrequest* setup, const void* from, size_t size)
{
    const size_t n = size < setup->wLength ? size : setup->wLength;
    memcpy(reply, from, n);
    return (int)n;
}

static int Zeros(unsigned char* reply, const struct usb_ctrlrequest* setup)
{
    memset(reply, 0, setup->wLength);
    return setup->wLength;
}

static void Lines(struct chip_state* s, int dtr, int rts, char* note, size_t noteSize)
{
    s->Dtr = dtr;
    s->Rts = rts;
    snprintf(note, noteSize, "dtr=%d rts=%d", dtr, rts);
}

static void Speed(struct chip_state* s, unsigned baud, char* note, size_t noteSize)
{
    s->Baud = baud;
    snprintf(note, noteSize, "baud=%u", baud);
}

/* The class requests of CDC ACM, which the PL2303 speaks too: SET_LINE_CODING 0x20,
 * GET_LINE_CODING 0x21, SET_CONTROL_LINE_STATE 0x22 (DTR bit 0, RTS bit 1); the two
 * tell the speed in the line coding each in its own way. */
static int LineCodingRequest(struct chip_state* s, const struct usb_ctrlrequest* setup, const unsigned char* data, unsigned char* reply,
                             char* note, size_t noteSize, unsigned (*baud)(const unsigned char* line))
{
    if (setup->bRequestType & USB_DIR_IN)
        return setup->bRequest == 0x21 ? Copy(reply, setup, s->Line, sizeof s->Line) : Zeros(reply, setup);
    if (setup->bRequest == 0x20 && setup->wLength >= 7) {
        memcpy(s->Line, data, 7);
        Speed(s, baud(data), note, noteSize);
    } else if (setup->bRequest == 0x22) {
        Lines(s, setup->wValue & 1, (setup->wValue >> 1) & 1, note, noteSize);
    }
    return 0;
}

static int AcmRequest(struct chip_state* s, const struct usb_ctrlrequest* setup, const unsigned char* data, unsigned char* reply,
                      char* note, size_t noteSize)
{
    return LineCodingRequest(s, setup, data, reply, note, noteSize, Le32);
}

/* CH340/CH341: version 0x5f, init 0xa1, register writes 0x9a (divisor and
 * prescaler in 0x1312, line control in 0x2518), reads 0x95, modem control 0xa4
 * with DTR and RTS inverted in bits 5 and 6. */
static int Ch341Request(struct chip_state* s, const struct usb_ctrlrequest* setup, const unsigned char* data, unsigned char* reply,
                        char* note, size_t noteSize)
{
    (void)data;
    if (setup->bRequestType & USB_DIR_IN) {
        if (setup->bRequest == 0x5f) {
            const unsigned char version[2] = {0x31, 0x00};
            return Copy(reply, setup, version, sizeof version);
        }
        if (setup->bRequest == 0x95 && setup->wValue == 0x0706) {
            const unsigned char status[2] = {0xff, 0xee}; /* inverted: no modem input raised */
            return Copy(reply, setup, status, sizeof status);
        }
        return Zeros(reply, setup);
    }
    if (setup->bRequest == 0x9a && setup->wValue == 0x1312) {
        const unsigned ps = setup->wIndex & 3, fact = (setup->wIndex >> 2) & 1, div = 0x100 - (setup->wIndex >> 8);
        const unsigned divider = (1u << (12 - 3 * ps - fact)) * div;
        Speed(s, divider ? 48000000u / divider : 0, note, noteSize);
    } else if (setup->bRequest == 0xa4) {
        Lines(s, !(setup->wValue & 0x20), !(setup->wValue & 0x40), note, noteSize);
    }
    return 0;
}

/* CP210x (interface requests): IFC_ENABLE 0x00, SET_BAUDDIV 0x01, SET_LINE_CTL 0x03,
 * GET_LINE_CTL 0x04, SET_MHS 0x07, GET_MDMSTS 0x08, GET_COMM_STATUS 0x10, PURGE
 * 0x12, SET_FLOW 0x13, GET_FLOW 0x14, GET_BAUDRATE 0x1d, SET_BAUDRATE 0x1e, and the
 * vendor-specific 0xff (GET_PARTNUM 0x370b: a CP2102). */
static int Cp210xIn(struct chip_state* s, const struct usb_ctrlrequest* setup, unsigned char* reply)
{
    switch (setup->bRequest) {
    case 0x04: {
        const unsigned char ctl[2] = {s->LineCtl & 0xff, s->LineCtl >> 8};
        return Copy(reply, setup, ctl, sizeof ctl);
    }
    case 0x08: {
        const unsigned char status = (s->Dtr > 0 ? 1 : 0) | (s->Rts > 0 ? 2 : 0);
        return Copy(reply, setup, &status, 1);
    }
    case 0x10: {
        unsigned char status[19] = {0};
        status[12] = s->Queued & 0xff; /* ulAmountInOutQueue */
        status[13] = (s->Queued >> 8) & 0xff;
        return Copy(reply, setup, status, sizeof status);
    }
    case 0x14: return Copy(reply, setup, s->Flow, sizeof s->Flow);
    case 0x1d: {
        const unsigned char baud[4] = {s->Baud & 0xff, (s->Baud >> 8) & 0xff, (s->Baud >> 16) & 0xff, s->Baud >> 24};
        return Copy(reply, setup, baud, sizeof baud);
    }
    case 0xff:
        if (setup->wValue == 0x370b) {
            const unsigned char part = 0x02;
            return Copy(reply, setup, &part, 1);
        }
        return Zeros(reply, setup);
    default: return Zeros(reply, setup);
    }
}

static int Cp210xRequest(struct chip_state* s, const struct usb_ctrlrequest* setup, const unsigned char* data, unsigned char* reply,
                         char* note, size_t noteSize)
{
    if (setup->bRequestType & USB_DIR_IN)
        return Cp210xIn(s, setup, reply);
    switch (setup->bRequest) {
    case 0x01:
        if (setup->wValue)
            Speed(s, 3686400u / setup->wValue, note, noteSize);
        break;
    case 0x03: s->LineCtl = setup->wValue; break;
    case 0x07: {
        const int dtr = setup->wValue & 0x0100 ? (setup->wValue & 1) : s->Dtr > 0;
        const int rts = setup->wValue & 0x0200 ? (setup->wValue >> 1) & 1 : s->Rts > 0;
        Lines(s, dtr, rts, note, noteSize);
        break;
    }
    case 0x12: s->Purge = 1; break;
    case 0x13:
        if (setup->wLength >= 16) {
            memcpy(s->Flow, data, 16);
            /* The lines' own state rides in the flow settings too: DTR in the
             * handshake's bits 0-1, RTS in the replace's bits 6-7 (1 = on). */
            Lines(s, (Le32(data) & 3) == 1, ((Le32(data + 4) >> 6) & 3) == 1, note, noteSize);
        }
        break;
    case 0x1e:
        if (setup->wLength >= 4)
            Speed(s, Le32(data), note, noteSize);
        break;
    default: break;
    }
    return 0;
}

/* PL2303 (taken for a TA, as gadgetfs reports USB 2.00): vendor reads and writes 0x01
 * (answered with zeros, taken), and the line coding requests, whose speed is direct
 * or, with bit 31, a divisor. */
static unsigned Pl2303Baud(const unsigned char* line)
{
    if (!(line[3] & 0x80))
        return Le32(line);
    const unsigned mantissa = line[0] | (line[1] & 1) << 8, exponent = line[1] >> 1;
    return mantissa ? (12000000u * 32 / mantissa) >> (2 * exponent) : 0;
}

static int Pl2303Request(struct chip_state* s, const struct usb_ctrlrequest* setup, const unsigned char* data, unsigned char* reply,
                         char* note, size_t noteSize)
{
    return LineCodingRequest(s, setup, data, reply, note, noteSize, Pl2303Baud);
}

static const struct chip Chips[] = {
    {"acm", 0x1d6b, 0x0104, 0x0100, 0x02, "Norvell Boards", "USB Board", AcmConfig, sizeof AcmConfig, 1, AcmRequest},
    {"ch341", 0x1a86, 0x7523, 0x0264, 0x00, "QinHeng Electronics", "USB Serial", Ch341Config, sizeof Ch341Config, 1, Ch341Request},
    {"cp210x", 0x10c4, 0xea60, 0x0100, 0x00, "Silicon Labs", "CP2102 USB to UART Bridge Controller", Cp210xConfig, sizeof Cp210xConfig, 0,
     Cp210xRequest},
    {"pl2303", 0x067b, 0x2303, 0x0300, 0x00, "Prolific Technology Inc.", "USB-Serial Controller", Pl2303Config, sizeof Pl2303Config, 1,
     Pl2303Request},
};

const struct chip* FindChip(const char* name)
{
    for (size_t i = 0; i < sizeof Chips / sizeof Chips[0]; ++i)
        if (strcmp(Chips[i].Name, name) == 0)
            return &Chips[i];
    return NULL;
}
