/* The USB-serial chips that the chip player plays: what each presents to the host
 * (descriptors, strings) and how it answers its driver's control requests. The
 * player (ChipPlayer.c) moves the bytes; a chip only says what its requests mean. */
#ifndef NORVELL_CHIPS_H
#define NORVELL_CHIPS_H

#include <linux/usb/ch9.h>
#include <stddef.h>

/* Endpoint addresses as dummy_hcd names its endpoints: ep1in-bulk, ep2out-bulk, ep5in-int. */
#define CHIP_BULK_IN 0x81
#define CHIP_BULK_OUT 0x02
#define CHIP_INT_IN 0x85
#define CHIP_PACKET 64

/* What a chip holds between requests. The player fills Queued before each request
 * (bytes in its transmit FIFO); a chip sets Purge to have that FIFO emptied. */
struct chip_state {
    int Dtr, Rts;           /* -1 until the driver first sets them */
    unsigned Baud;          /* 0 until the driver first sets it */
    unsigned char Line[7];  /* line coding: ACM and PL2303 */
    unsigned short LineCtl; /* CP210x */
    unsigned char Flow[16]; /* CP210x */
    unsigned Queued;
    int Purge;
};

struct chip {
    const char* Name;
    unsigned short Vendor, Product, Release;
    unsigned char DeviceClass;
    const char *Maker, *Model;
    const unsigned char* Config; /* the whole configuration, as the host reads it */
    size_t ConfigSize;
    int HasInterrupt;
    /* A vendor or class request: for one to the host, the reply's length (written to
     * reply, at most wLength) or -1 to stall; for one from the host, 0 to take it
     * (data holds its data stage) or -1 to stall. Writes what it changed ("dtr=1
     * rts=0", "baud=9600") into note. */
    int (*Request)(struct chip_state* state, const struct usb_ctrlrequest* setup, const unsigned char* data, unsigned char* reply,
                   char* note, size_t noteSize);
};

/* The chip named name ("acm", "ch341", "cp210x", "pl2303"), or NULL. */
const struct chip* FindChip(const char* name);

#endif
