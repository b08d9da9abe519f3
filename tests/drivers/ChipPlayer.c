/* norvell-chipplay: plays a USB-serial chip on the guest's own USB gadget bus
 * (gadgetfs on dummy_hcd), for scripts/driver-check.
 *
 *   norvell-chipplay CHIP SERIAL LOG [FIFO_PACKETS]
 *
 * CHIP is acm, ch341, cp210x or pl2303 (Chips.c), SERIAL its serial number. gadgetfs
 * must be mounted on /dev/gadget. The chip's bulk endpoints are relayed to a
 * pseudo-terminal, named on stdout as "PTY /dev/pts/N", where the box plays: what
 * the host sends goes through a FIFO of FIFO_PACKETS packets (2 by default) and
 * out to the box at the speed the driver set, so the host meets a chip that takes
 * data at line rate; what the box sends goes to the host as it comes. Every control
 * request is written to LOG with its time (CLOCK_MONOTONIC), and what it changed
 * ("dtr=1 rts=0", "baud=9600").
 *
 * Signals: SIGUSR1 stalls the chip (it takes nothing more from the host, for ever:
 * the host's writes are NAKed); SIGUSR2 writes a numbered mark into LOG; SIGTERM
 * pulls the chip out (the host sees it go). stdout says "stalled" and then
 * "wire-stopped" once the FIFO's last byte has left.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/usb/gadgetfs.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "Chips.h"

static const struct chip* Chip;
static const char* Serial;
static FILE* Log;
static pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t Moved = PTHREAD_COND_INITIALIZER;
/* Under Lock: the chip's state, its transmit FIFO, and whether it is stalled. */
static struct chip_state State = {.Dtr = -1, .Rts = -1};
static unsigned char Fifo[16 * CHIP_PACKET];
static size_t FifoSize, FifoCapacity = 2 * CHIP_PACKET;
static int Stalled;
static unsigned long long FromHostBytes;
static int Ep0 = -1, BulkIn = -1, BulkOut = -1, Interrupt = -1, Box = -1;
/* The bulk endpoints' files are used by the relay's two threads under a read hold
 * and opened anew under the write hold: an endpoint file closed while a thread was
 * still inside a read or write of it would be released only when that call returns,
 * and its release would disable the endpoint just configured again (gadgetfs keeps
 * one state per endpoint, not per open), leaving the host's writes NAKed for ever. */
static pthread_rwlock_t Endpoints = PTHREAD_RWLOCK_INITIALIZER;
static volatile sig_atomic_t Reconfiguring;
static pthread_t HostReader, BoxReader;

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static void RecordAt(double when, const char* format, va_list args)
{
    static pthread_mutex_t logLock = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&logLock);
    fprintf(Log, "%.6f ", when);
    vfprintf(Log, format, args);
    fputc('\n', Log);
    fflush(Log);
    pthread_mutex_unlock(&logLock);
}

static void Record(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RecordAt(Now(), format, args);
    va_end(args);
}

/* A request is written down after it is answered, with the time it came: the host's
 * next request (the one that drops DTR, say) is not held up by the log. */
static void RecordRequest(double when, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RecordAt(when, format, args);
    va_end(args);
}

static void Say(const char* text)
{
    printf("%s\n", text);
    fflush(stdout);
}

static void __attribute__((noreturn)) Fail(const char* what)
{
    fprintf(stderr, "chipplay: %s: %s\n", what, strerror(errno));
    if (Log)
        Record("failed %s: %s", what, strerror(errno));
    exit(1);
}

/* ---------------------------------------------------------------- descriptors */

static size_t StringDescriptor(unsigned index, unsigned char* out)
{
    const char* text = index == 1 ? Chip->Maker : index == 2 ? Chip->Model : index == 3 ? Serial : NULL;
    if (index == 0) {
        const unsigned char languages[4] = {4, USB_DT_STRING, 0x09, 0x04};
        memcpy(out, languages, 4);
        return 4;
    }
    if (!text)
        return 0;
    size_t n = 0;
    out[n++] = 0;
    out[n++] = USB_DT_STRING;
    for (const char* c = text; *c && n < 126; ++c) {
        out[n++] = (unsigned char)*c;
        out[n++] = 0;
    }
    out[0] = (unsigned char)n;
    return n;
}

/* The endpoint's descriptor as the configuration holds it. */
static const unsigned char* EndpointDescriptor(unsigned char address)
{
    for (size_t i = 0; i + 7 <= Chip->ConfigSize; i += Chip->Config[i])
        if (Chip->Config[i + 1] == USB_DT_ENDPOINT && Chip->Config[i + 2] == address)
            return Chip->Config + i;
    return NULL;
}

/* The whole device to gadgetfs: tag 0, the full-speed configuration, the device
 * descriptor; the chip enumerates from then on, until ep0 is closed. */
static void Plug(void)
{
    unsigned char buffer[4 + 256 + USB_DT_DEVICE_SIZE] = {0};
    const struct usb_device_descriptor device = {
        .bLength = USB_DT_DEVICE_SIZE,
        .bDescriptorType = USB_DT_DEVICE,
        .bcdUSB = 0x0110,
        .bDeviceClass = Chip->DeviceClass,
        .bMaxPacketSize0 = 64,
        .idVendor = Chip->Vendor,
        .idProduct = Chip->Product,
        .bcdDevice = Chip->Release,
        .iManufacturer = 1,
        .iProduct = 2,
        .iSerialNumber = 3,
        .bNumConfigurations = 1,
    };
    memcpy(buffer + 4, Chip->Config, Chip->ConfigSize);
    memcpy(buffer + 4 + Chip->ConfigSize, &device, sizeof device);
    const size_t size = 4 + Chip->ConfigSize + sizeof device;
    for (int tries = 0; (Ep0 = open("/dev/gadget/dummy_udc", O_RDWR)) < 0; ++tries) {
        if (tries == 100)
            Fail("open /dev/gadget/dummy_udc");
        usleep(50000);
    }
    if (write(Ep0, buffer, size) != (ssize_t)size)
        Fail("write the descriptors to ep0");
    Record("plugged %s serial %s", Chip->Name, Serial);
}

static int OpenEndpoint(const char* name, unsigned char address)
{
    unsigned char config[4 + 7] = {1, 0, 0, 0};
    memcpy(config + 4, EndpointDescriptor(address), 7);
    char path[64];
    snprintf(path, sizeof path, "/dev/gadget/%s", name);
    const int fd = open(path, O_RDWR);
    if (fd < 0 || write(fd, config, sizeof config) != (ssize_t)sizeof config)
        Fail(path);
    return fd;
}

/* ---------------------------------------------------------------- the relay */

static void Interrupted(int signal)
{
    (void)signal;
}

/* A relay thread's hold on the endpoints, waiting while they are opened anew. */
static void HoldEndpoints(void)
{
    for (;;) {
        while (Reconfiguring)
            usleep(1000);
        pthread_rwlock_rdlock(&Endpoints);
        if (!Reconfiguring)
            return;
        pthread_rwlock_unlock(&Endpoints);
    }
}

/* Host to FIFO: a packet at a time, only while the FIFO has room for one, so the
 * host's writes wait (NAKed) as a real chip's do; nothing at all once stalled. */
static void* FromHost(void* unused)
{
    (void)unused;
    unsigned char packet[CHIP_PACKET];
    int failing = 0;
    for (;;) {
        pthread_mutex_lock(&Lock);
        while (Stalled || FifoSize + CHIP_PACKET > FifoCapacity)
            pthread_cond_wait(&Moved, &Lock);
        pthread_mutex_unlock(&Lock);
        HoldEndpoints();
        const ssize_t n = read(BulkOut, packet, sizeof packet);
        const int error = errno;
        pthread_rwlock_unlock(&Endpoints);
        if (n < 0 && error == EINTR)
            continue;
        if (n < 0) { /* a reset: the host configures the chip again, and the endpoint is opened anew */
            if (!failing++)
                Record("bulk out: %s", strerror(error));
            usleep(10000);
            continue;
        }
        failing = 0;
        if (n == 0)
            continue;
        pthread_mutex_lock(&Lock);
        memcpy(Fifo + FifoSize, packet, (size_t)n);
        FifoSize += (size_t)n;
        FromHostBytes += (unsigned long long)n;
        pthread_cond_broadcast(&Moved);
        pthread_mutex_unlock(&Lock);
    }
    return NULL;
}

static void SleepUntil(double when)
{
    struct timespec t = {.tv_sec = (time_t)when, .tv_nsec = (long)((when - (time_t)when) * 1e9)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR) {
    }
}

/* FIFO to box, at the speed the driver set: 10 bits a byte, 5 ms of line a step. */
static void* ToBox(void* unused)
{
    (void)unused;
    unsigned char chunk[CHIP_PACKET];
    double next = 0;
    int told = 0;
    for (;;) {
        pthread_mutex_lock(&Lock);
        while (FifoSize == 0) {
            if (Stalled && !told) {
                told = 1;
                Record("wire-stopped after %llu bytes", FromHostBytes);
                Say("wire-stopped");
            }
            pthread_cond_wait(&Moved, &Lock);
        }
        const unsigned baud = State.Baud ? State.Baud : 115200;
        size_t n = baud / 10 / 200;
        n = n < 1 ? 1 : n > sizeof chunk ? sizeof chunk : n;
        n = n < FifoSize ? n : FifoSize;
        memcpy(chunk, Fifo, n);
        memmove(Fifo, Fifo + n, FifoSize - n);
        FifoSize -= n;
        pthread_cond_broadcast(&Moved);
        pthread_mutex_unlock(&Lock);
        for (size_t done = 0; done < n;) {
            const ssize_t w = write(Box, chunk + done, n - done);
            if (w < 0 && errno != EINTR)
                Fail("write to the box");
            done += w > 0 ? (size_t)w : 0;
        }
        const double now = Now();
        next = (next < now ? now : next) + n * 10.0 / baud;
        SleepUntil(next);
    }
}

/* Box to host, as it comes; dropped while the host has the chip unconfigured (a
 * reset, before it configures it again). */
static void* FromBox(void* unused)
{
    (void)unused;
    unsigned char data[CHIP_PACKET];
    for (;;) {
        const ssize_t n = read(Box, data, sizeof data);
        if (n <= 0) {
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                Fail("read from the box");
            continue;
        }
        for (;;) {
            HoldEndpoints();
            const ssize_t w = write(BulkIn, data, (size_t)n);
            const int error = errno;
            pthread_rwlock_unlock(&Endpoints);
            if (w < 0 && error == EINTR) /* the endpoint being opened anew: written to the new one */
                continue;
            if (w < 0) {
                Record("bulk in: %s, %zd bytes dropped", strerror(error), n);
                usleep(10000);
            }
            break;
        }
    }
}

static pthread_t Start(void* (*body)(void*))
{
    pthread_t thread;
    if (pthread_create(&thread, NULL, body, NULL) != 0)
        Fail("pthread_create");
    pthread_detach(thread);
    return thread;
}

/* At each SET_CONFIGURATION: a host that reset the chip (it gave up on a slow
 * answer, say) configures it again, and the endpoints are opened anew, once no relay
 * thread is inside a call on the old ones (each is interrupted until it lets go). */
static void Configure(void)
{
    const int again = BulkIn >= 0;
    if (again) {
        Reconfiguring = 1;
        while (pthread_rwlock_trywrlock(&Endpoints) != 0) {
            pthread_kill(HostReader, SIGURG);
            pthread_kill(BoxReader, SIGURG);
            usleep(1000);
        }
        close(BulkIn);
        close(BulkOut);
        if (Interrupt >= 0)
            close(Interrupt);
    }
    BulkIn = OpenEndpoint("ep1in-bulk", CHIP_BULK_IN);
    BulkOut = OpenEndpoint("ep2out-bulk", CHIP_BULK_OUT);
    if (Chip->HasInterrupt)
        Interrupt = OpenEndpoint("ep5in-int", CHIP_INT_IN); /* never written: the host's status reads wait */
    if (again) {
        Reconfiguring = 0;
        pthread_rwlock_unlock(&Endpoints);
    } else {
        const struct sigaction interrupt = {.sa_handler = Interrupted}; /* no SA_RESTART: a blocked call returns EINTR */
        sigaction(SIGURG, &interrupt, NULL);
        HostReader = Start(FromHost);
        Start(ToBox);
        BoxReader = Start(FromBox);
    }
    Record(again ? "configured again" : "configured");
    if (!again)
        Say("configured");
}

/* ---------------------------------------------------------------- ep0 */

static void Hex(const unsigned char* data, size_t size, char* out)
{
    out[0] = '-';
    out[1] = 0;
    for (size_t i = 0; i < size; ++i)
        sprintf(out + 2 * i, "%02x", data[i]);
}

static void Acknowledge(void)
{
    if (read(Ep0, NULL, 0) < 0)
        Record("ack failed: %s", strerror(errno));
}

static void Stall(const struct usb_ctrlrequest* setup)
{
    if (setup->bRequestType & USB_DIR_IN) {
        if (read(Ep0, NULL, 0) < 0) { /* the wrong direction: a stall */
        }
    } else if (write(Ep0, NULL, 0) < 0) {
    }
}

static void Standard(const struct usb_ctrlrequest* setup)
{
    unsigned char reply[256];
    if (setup->bRequestType == USB_DIR_IN && setup->bRequest == USB_REQ_GET_DESCRIPTOR && (setup->wValue >> 8) == USB_DT_STRING) {
        size_t n = StringDescriptor(setup->wValue & 0xff, reply);
        if (n == 0) {
            Stall(setup);
            return;
        }
        n = n < setup->wLength ? n : setup->wLength;
        if (write(Ep0, reply, n) < 0)
            Record("string reply failed: %s", strerror(errno));
        return;
    }
    if (setup->bRequestType == 0 && setup->bRequest == USB_REQ_SET_CONFIGURATION && setup->wValue != 0)
        Configure();
    if (setup->bRequestType & USB_DIR_IN)
        Stall(setup);
    else
        Acknowledge();
}

static void ChipRequest(const struct usb_ctrlrequest* setup)
{
    const double when = Now();
    unsigned char data[256] = {0}, reply[256];
    char note[64] = "", hex[2 * sizeof data + 2];
    const int in = (setup->bRequestType & USB_DIR_IN) != 0;
    size_t dataSize = 0;
    if (!in && setup->wLength) {
        const ssize_t n = read(Ep0, data, setup->wLength);
        if (n < 0) {
            Record("data stage failed: %s", strerror(errno));
            return;
        }
        dataSize = (size_t)n;
    }
    pthread_mutex_lock(&Lock);
    State.Queued = (unsigned)FifoSize;
    const int result = Chip->Request(&State, setup, data, reply, note, sizeof note);
    if (State.Purge) {
        State.Purge = 0;
        FifoSize = 0;
        pthread_cond_broadcast(&Moved);
    }
    pthread_mutex_unlock(&Lock);
    int answered = 1;
    if (result < 0)
        Stall(setup);
    else if (in)
        answered = write(Ep0, reply, (size_t)result) >= 0;
    else if (!setup->wLength)
        Acknowledge();
    Hex(in ? reply : data, in && result > 0 ? (size_t)result : in ? 0 : dataSize, hex);
    RecordRequest(when, "request %02x %02x %04x %04x %u %s %s%s", setup->bRequestType, setup->bRequest, setup->wValue, setup->wIndex,
                  setup->wLength, hex, note, answered ? "" : " (reply failed)");
}

static void Serve(void)
{
    struct usb_gadgetfs_event events[5];
    for (;;) {
        const ssize_t n = read(Ep0, events, sizeof events);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIDRM) { /* a request the host gave up on, or a reset: events go on */
            Record("ep0: a request was abandoned by the host");
            continue;
        }
        if (n < 0)
            Fail("read ep0");
        for (size_t i = 0; i < (size_t)n / sizeof events[0]; ++i) {
            switch (events[i].type) {
            case GADGETFS_CONNECT: Record("connect speed %d", events[i].u.speed); break;
            case GADGETFS_DISCONNECT: Record("disconnect"); break;
            case GADGETFS_SETUP:
                if ((events[i].u.setup.bRequestType & USB_TYPE_MASK) == USB_TYPE_STANDARD)
                    Standard(&events[i].u.setup);
                else
                    ChipRequest(&events[i].u.setup);
                break;
            default: break;
            }
        }
    }
}

/* ---------------------------------------------------------------- the player */

static void* Signals(void* set)
{
    unsigned marks = 0;
    for (;;) {
        int signal = 0;
        if (sigwait((sigset_t*)set, &signal) != 0)
            continue;
        if (signal == SIGUSR1) {
            pthread_mutex_lock(&Lock);
            Stalled = 1;
            Record("stalled after %llu bytes", FromHostBytes);
            pthread_cond_broadcast(&Moved);
            pthread_mutex_unlock(&Lock);
            Say("stalled");
        } else if (signal == SIGUSR2) {
            Record("mark %u", ++marks);
        } else {
            Record("unplugged");
            _exit(0); /* the kernel closes ep0: the host sees the chip go */
        }
    }
}

/* The box's pseudo-terminal; the player holds its far end too, so the box may come
 * and go without the near end ever reading a hang-up. */
static void OpenBox(void)
{
    Box = posix_openpt(O_RDWR | O_NOCTTY);
    if (Box < 0 || grantpt(Box) != 0 || unlockpt(Box) != 0)
        Fail("posix_openpt");
    const char* name = ptsname(Box);
    const int far = open(name, O_RDWR | O_NOCTTY);
    struct termios tio;
    if (far < 0 || tcgetattr(far, &tio) != 0)
        Fail(name);
    cfmakeraw(&tio);
    tcsetattr(far, TCSANOW, &tio);
    printf("PTY %s\n", name);
    fflush(stdout);
}

int main(int argc, char** argv)
{
    if (argc < 4 || !(Chip = FindChip(argv[1]))) {
        fprintf(stderr, "usage: norvell-chipplay acm|ch341|cp210x|pl2303 SERIAL LOG [FIFO_PACKETS]\n");
        return 2;
    }
    Serial = argv[2];
    if (!(Log = fopen(argv[3], "a")))
        Fail(argv[3]);
    if (argc > 4) {
        const long packets = strtol(argv[4], NULL, 10);
        if (packets < 1 || packets > 16) {
            fprintf(stderr, "chipplay: FIFO_PACKETS is 1 to 16\n");
            return 2;
        }
        FifoCapacity = (size_t)packets * CHIP_PACKET;
    }
    static sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, NULL);
    pthread_t signals;
    if (pthread_create(&signals, NULL, Signals, &set) != 0)
        Fail("pthread_create");
    OpenBox();
    Plug();
    Serve();
    return 0;
}
