// SPDX-License-Identifier: GPL-2.0-or-later
// The texts that more than one front end shows.
#include "texts.h"
#include "status.h"
#include "../device/parts.h"
#include "../image/image.h"
#include "../platform/msg.h"
#include "../platform/platform.h"

// A port with no name of its own.
static const char PORT[] = N_("porta parallela");

// Keeps a null name away from the %s of the messages. PORT holds the source text, so it is
// translated at each call.
static const char *node_name(const char *name)
{
    return name ? name : _(PORT);
}

void no_port(say_fn say)
{
    say(_("La Porta specificata non e' implementata.\n"));
}

// Works in two stages: results with an exit status of their own return from the first switch, the
// rest get a hint from e->why and end in 0. Without a hosted C library it prints nothing and gives
// 0, leaving the whole message to no_port.
int port_why(int result, const struct port_error *e)
{
#if __STDC_HOSTED__
    // The ports of the Linux programs (ppdev, the bench) can be missing,
    // busy or refused for these reasons; CHIPBURN.COM's only be absent.
    const char *node = node_name(e->name);
    // Told apart from the refusal itself and before it, since a failed close can accompany any
    // result.
    if (e->close_err)
        con_error(_("%s: close: %s\n"), node, sys_strerror(e->close_err));
    switch (result) {
    case CB_SIGNAL:
        // Signal 15 gives 143, for instance. No message about the port is added, because the user
        // stopped the run.
        return 128 + e->sig; // nothing installed, nothing driven
    case CB_PORT_BUSY:
        // The PID is named only when it is positive; otherwise the message does without it.
        if (e->pid > 0)
            con_error(_("La porta %s e' in uso da un altro programma (PID %ld).\n"), node, e->pid);
        else
            con_error(_("La porta %s e' in uso da un altro programma.\n"), node);
        return EXIT_PORT;
    case CB_PORT_NOT_PORT:
        if (e->why == PORT_SERIAL)
            con_error(_("Impossibile usare %s: non e' una porta seriale.\n"), node);
        else
            con_error(_("Impossibile usare %s: non e' una porta parallela (dispositivo ppdev).\n"),
                      node);
        return EXIT_PORT;
    case CB_PORT_DENIED:
        // The remedy depends on the kind of port: the dialout group for a serial one, the lp group
        // and the ppdev module for a parallel one.
        if (e->why == PORT_SERIAL)
            con_error(_("Impossibile usare %s: %s (rimedio: sudo usermod -aG dialout $USER e un "
                        "nuovo accesso)\n"),
                      node, sys_strerror(e->err));
        else
            con_error(_("Impossibile usare %s: %s (rimedio: sudo usermod -aG lp $USER e un nuovo "
                        "accesso; sudo modprobe ppdev)\n"),
                      node, sys_strerror(e->err));
        return EXIT_PORT;
    default:
        break;
    }
    // These cases only explain why the port is absent. They break instead of returning, so the
    // caller still gets 0 and adds the general line.
    switch (e->why) {
    case PORT_NO_PPDEV:
        con_error(_("%s non esiste: manca il driver ppdev (rimedio: sudo modprobe ppdev)\n"), node);
        break;
    case PORT_NO_KERNEL:
        // e->number is the parport number here, but the protocol version under
        // PORT_BRIDGE_VERSION: its meaning follows e->why.
        con_error(_("%s non esiste: il kernel non ha la porta parport%d.\n"), node, e->number);
        break;
    case PORT_NO_DRIVER:
        con_error(_("%s non esiste: nessun driver della porta parallela (rimedio: sudo modprobe "
                  "parport_pc ppdev)\n"),
                  node);
        break;
    case PORT_BENCH_PATH:
        con_error(_("chipburn-sim: %s: il banco ha solo le porte 1 e 2.\n"), node);
        break;
    case PORT_NO_SERIAL:
        con_error(_("%s non esiste: la scheda del ponte e' collegata alla USB?\n"), node);
        break;
    case PORT_NO_BRIDGE:
        con_error(_("%s: il ponte non risponde (il firmware chipburn-bridge.hex e' caricato "
                    "sulla scheda?)\n"),
                  node);
        break;
    case PORT_BRIDGE_VERSION:
        con_error(_("%s: il firmware del ponte parla un'altra versione del protocollo (%d) "
                    "(rimedio: caricare il chipburn-bridge.hex di questo programma)\n"),
                  node, e->number);
        break;
    default:
        break;
    }
#else
    (void)result;
    (void)e;
#endif
    // 0 is a signal to the caller, not an exit status to use: port_refused turns it into
    // EXIT_PORT.
    return 0;
}

int port_refused(int result, const struct port_error *e, say_fn say)
{
    // A nonzero status means the error stream already has the full reason, so no_port is skipped
    // to avoid a second message.
    int st = port_why(result, e);
    if (st)
        return st;
    no_port(say);
    return EXIT_PORT;
}

// tell_faults calls this only when port_faults reports something, so *f is filled in by then.
void port_failed(const struct port_fault *f)
{
    con_error(_("%s: errore della porta: %s: %s (%d accessi non riusciti)\n"),
              node_name(f->port), f->what, sys_strerror(f->err), f->count);
}

// Only punctuation surrounds the values, so the format needs no translation. No count is shown, as
// this is about a single step.
void port_release_failed(const struct port_fault *f)
{
    con_error("%s: %s: %s\n", node_name(f->port), f->what, sys_strerror(f->err));
}

void hex_fault_line(const struct hex_fault *f, WORD size, say_fn say)
{
    // The formats below use %u and %X, which take an unsigned int through the variable arguments
    // of say.
    unsigned line = (unsigned)f->line;
    unsigned value = (unsigned)f->value;
    // f->value depends on the reason: an address for HEX_RANGE, a record type for HEX_TYPE and
    // SREC_TYPE, a record count for SREC_COUNT.
    switch (f->why) {
    case HEX_SYNTAX:
        say(_("Riga %u: non e' un record Intel HEX valido.\n"), line);
        break;
    case HEX_CHECKSUM:
        say(_("Riga %u: checksum errato.\n"), line);
        break;
    case HEX_RANGE:
        // The last valid address is size - 1: a part of 2048 bytes shows 0x0000-0x07FF.
        say(_("Riga %u: indirizzo 0x%.4X fuori dalla memoria (0x0000-0x%.4X).\n"), line, value,
            (unsigned)(size - 1));
        break;
    case HEX_TYPE:
        say(_("Riga %u: tipo di record 0x%.2X sconosciuto.\n"), line, value);
        break;
    // No line number, since what is wrong is a record that never came.
    case HEX_NO_END:
        say(_("Fine del file senza il record di fine (:00000001FF).\n"));
        break;
    case HEX_TOO_BIG:
        say(_("File Intel HEX troppo grande (oltre 1 MiB).\n"));
        break;
    case SREC_SYNTAX:
        say(_("Riga %u: non e' un record S valido.\n"), line);
        break;
    case SREC_TYPE:
        say(_("Riga %u: tipo di record S%u sconosciuto.\n"), line, value);
        break;
    case SREC_COUNT:
        say(_("Riga %u: il conteggio non corrisponde ai %u record di dati letti.\n"), line, value);
        break;
    case SREC_NO_END:
        say(_("Fine del file senza il record di fine (S9, S8 o S7).\n"));
        break;
    case SREC_TOO_BIG:
        say(_("File S-record troppo grande (oltre 1 MiB).\n"));
        break;
    default:
        break; // the file could not be opened or read: the error text says it
    }
}

void show_long_pulses(int n, say_fn say)
{
    // Zero pulses print nothing. n is passed twice: msgn picks singular or plural by it, then the
    // %d of the chosen text prints it.
    if (n > 0)
        say(msgn("Attenzione: %d impulso di programmazione oltre 110 us, verifica il Chip (V).\n",
                 "Attenzione: %d impulsi di programmazione oltre 110 us, verifica il Chip (V).\n",
                 (unsigned long)n),
            n);
}

// The chip goes in between power off and power on, so the order of the entries is part of the
// procedure. Anyone walking the array stops at the 0, which must stay last.
static const char *const POWER_UP_STEPS[] = {
    N_("Spegni l'alimentazione"),
    N_("Inserisci il CHIP"),
    N_("Accendi l'alimentazione"),
    0,
};
static const char *const POWER_DOWN_STEPS[] = {
    N_("Spegni l'alimentazione"),
    N_("Togli il CHIP"),
    0,
};
// A const object at namespace scope is local to its file in C++; the extern declarations in
// texts.h are what let other files link to these two.
const struct procedure power_up = { N_("PROCEDURA DI AVVIO!"), POWER_UP_STEPS };
const struct procedure power_down = { N_("PROCEDURA DI CHIUSURA"), POWER_DOWN_STEPS };
