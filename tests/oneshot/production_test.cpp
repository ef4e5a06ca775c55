// SPDX-License-Identifier: GPL-2.0-or-later
// The production loop of the one-shot run on the bench (virtual clock but
// where said): the record of --log, --count, a chip run again, serial
// numbers kept across runs, the answers at the prompt, a stopped chip, a
// log that cannot be written; and standard input and output as files.
#include "runs.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace runs;

// The log's lines, each parsed by Python's own JSON reader and told back
// as one line of its fields ("chip=1 serial=1000 ..."); a line that is not
// JSON comes back as "not JSON".
std::vector<std::string> records(const bench &b, const std::string &log)
{
    static const char script[] =
        "import json, re, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    try:\n"
        "        r = json.loads(line)\n"
        "    except ValueError:\n"
        "        print('not JSON'); continue\n"
        "    acts = ','.join('%s:%s' % (a['action'], a['result']) for a in r['actions'])\n"
        "    when = bool(re.fullmatch(r'\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d', r['time']))\n"
        "    print('chip=%s again=%s part=%s signature=%s actions=%s sum=%s crc32=%s serial=%s "
        "status=%s exit=%s time=%s ms=%s' % (r['chip'], r.get('again', False), r['part'], "
        "r['signature'], acts, r.get('sum'), r.get('crc32'), r.get('serial'), r['status'], "
        "r.get('exit'), when, r['ms'] > 0))\n";
    spit(b.at("records.py"), script);
    std::string cmd = "python3 '" + b.at("records.py") + "' '" + b.at(log) + "' > '" +
                      b.at("records.txt") + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::vector<std::string> v;
    std::istringstream in(slurp(b.at("records.txt")));
    std::string line;
    while (std::getline(in, line))
        v.push_back(line);
    return v;
}

// zlib's CRC-32 and the 16-bit sum, as the checksum line gives them.
std::string sums(const bytes &img)
{
    unsigned crc = 0xFFFFFFFFu, sum = 0;
    for (unsigned char c : img) {
        sum = (sum + c) & 0xFFFF;
        crc ^= c;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    char t[64];
    snprintf(t, sizeof t, "sum=0x%04X crc32=0x%08X", sum, crc ^ 0xFFFFFFFFu);
    return t;
}

// An image that leaves its last two bytes 0xFF, for the serial.
bytes serial_image()
{
    bytes b = image_a();
    b[SIZE - 2] = b[SIZE - 1] = 0xFF;
    return b;
}

bytes with_serial(unsigned n)
{
    bytes b = serial_image();
    b[SIZE - 2] = (unsigned char)(n >> 8);
    b[SIZE - 1] = (unsigned char)n;
    return b;
}

std::string record(int chip, bool again, unsigned serial, const std::string &status,
                   const std::string &exit, const std::string &verify)
{
    return "chip=" + std::to_string(chip) + " again=" + (again ? "True" : "False") +
           " part=AT89C2051 signature=1E 21 FF actions=signature:ok,erase:ok,program:ok,verify:" +
           verify + " " + (verify == "ok" ? sums(with_serial(serial)) : "sum=None crc32=None") +
           " serial=" + std::to_string(serial) + " status=" + status + " exit=" + exit +
           " time=True ms=True";
}

// Three runs on a production line with its serial file: two chips that
// pass, then (the bench's chip with a stuck cell) one that fails twice, run
// again, then one that passes with the serial the failed one left.
TEST(Production, LogCountAgainAndSerialsAcrossRuns)
{
    bench b;
    spit(b.at("fw.bin"), str(serial_image()));
    b.put_chip({ erased(), 0 });
    const std::vector<std::string> args = { "--repeat", "-w", "fw.bin", "--serial", "0x7FE:1000",
                                            "--serial-file", "next.txt", "--log", "log.jsonl",
                                            "-q" };
    std::vector<std::string> first = args;
    first.insert(first.end(), { "--count", "2" });
    outcome o = b.run(first, "\n\n\n\n", { "TZ=UTC" });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Chip 2: OK in "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nChip: 2, riusciti: 2, falliti: 0\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Chip 3"), std::string::npos) << o.out; // --count: no third prompt
    EXPECT_EQ(slurp(b.at("next.txt")), "1002\n");
    EXPECT_TRUE(o.after.code == with_serial(1001));

    o = b.run(args, "\nr\nq\n", { "TZ=UTC", "CHIPBURN_SIM_FAULT=stuck=16:0" });
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_NE(o.out.find("Chip 1: fallito (verifica) in "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Chip 1 (di nuovo): fallito (verifica) in "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nChip: 1, riusciti: 0, falliti: 1\n"), std::string::npos) << o.out;
    EXPECT_EQ(slurp(b.at("next.txt")), "1002\n"); // a chip that failed uses no serial

    o = b.run(args, "\nq\n", { "TZ=UTC" });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(b.at("next.txt")), "1003\n");
    EXPECT_TRUE(o.after.code == with_serial(1002));

    EXPECT_EQ(records(b, "log.jsonl"),
              (std::vector<std::string>{
                  record(1, false, 1000, "ok", "None", "ok"),
                  record(2, false, 1001, "ok", "None", "ok"),
                  record(1, false, 1002, "failed", "4", "differ"),
                  record(1, true, 1002, "failed", "4", "differ"),
                  record(1, false, 1002, "ok", "None", "ok"),
              }));
}

// The serial may not cover bytes the image uses, unless asked; nor lie
// outside the part; the serial file must hold a number.
TEST(Production, SerialsThatDoNotFitAreRefused)
{
    bench b;
    spit(b.at("fw.bin"), str(image_a()));
    spit(b.at("bad.txt"), "12x\n");
    b.put_chip({ erased(), 0 });
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } table[] = {
        { { "-w", "fw.bin", "--serial", "0x10:7", "-q" }, 64,
          "--serial: l'immagine usa gia' i byte 0x0010-0x0011 (non sono tutti FF); --serial-over per "
          "scriverci sopra.\n" },
        { { "-w", "fw.bin", "--serial", "0x7FF:7", "-q" }, 64,
          "--serial: 2 byte a 0x07FF non stanno nei 2048 byte dell'AT89C2051.\n" },
        { { "-w", "fw.bin", "--serial", "0x10:7", "--serial-file", "bad.txt", "--serial-over", "-q" },
          6, "bad.txt: non contiene un numero di serie.\n" },
    };
    for (const auto &t : table) {
        outcome o = b.run(t.args);
        EXPECT_EQ(o.status, t.status) << t.args[3];
        EXPECT_EQ(o.err, t.err);
        expect_refused(o);
    }
    outcome o = b.run({ "-w", "fw.bin", "--serial", "0x10:0x1234:1:2:little", "--serial-over", "-q" });
    EXPECT_EQ(o.status, 0) << o.err;
    bytes want = image_a();
    want[0x10] = 0x34;
    want[0x11] = 0x12;
    EXPECT_TRUE(o.after.code == want);
}

// Only Enter, r (after a first chip) and q are answers; the others are
// asked again, "q " and "quit" among them.
TEST(Production, OtherAnswersAreAskedAgain)
{
    bench b;
    spit(b.at("fw.bin"), str(image_a()));
    b.put_chip({ erased(), 0 });
    outcome o = b.run({ "--repeat", "-e", "-q" }, "quit\nno\nq \nr\n\nq\n");
    EXPECT_EQ(o.status, 0) << o.err;
    for (const char *a : { "quit", "no", "q ", "r" })
        EXPECT_NE(o.out.find(std::string("Risposta non valida: ") + a + "\n"), std::string::npos) << a;
    EXPECT_NE(o.out.find("\nChip: 1, riusciti: 1, falliti: 0\n"), std::string::npos) << o.out;
}

// A log that cannot be written (a full disk: /dev/full) ends the run with
// 6 before the next chip; one in a folder that is not there, before the
// first chip is changed.
TEST(Production, LogThatCannotBeWrittenEndsTheRun)
{
    bench b;
    spit(b.at("fw.bin"), str(image_a()));
    b.put_chip({ erased(), 0 });
    outcome o = b.run({ "--repeat", "-w", "fw.bin", "--log", "/dev/full", "-q" }, "\n\n\nq\n");
    EXPECT_EQ(o.status, 6) << o.err;
    EXPECT_NE(o.err.find("/dev/full: impossibile scrivere il file.\n"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("Chip 2:"), std::string::npos) << o.out;
    o = b.run({ "-e", "--log", "no/such/dir/log.jsonl" });
    EXPECT_EQ(o.status, 6);
    EXPECT_EQ(o.err, "no/such/dir/log.jsonl: impossibile scrivere il file.\n");
    expect_refused(o);
}

// Killed while it waits for the next chip, the run leaves every finished
// chip's line whole in the log.
TEST(Production, KillBetweenChipsLeavesEveryLineWhole)
{
    bench b;
    spit(b.at("fw.bin"), str(image_a()));
    b.put_chip({ erased(), 0 });
    bench::running run = b.start({ "--repeat", "-e", "-b", "--log", "log.jsonl", "-q" });
    for (int chip = 1; chip <= 3; chip++) {
        ASSERT_EQ(write(run.in, "\n", 1), 1);
        ASSERT_TRUE(run.wait_for("Chip " + std::to_string(chip) + ": OK")) << run.text;
    }
    ASSERT_TRUE(run.wait_for("Chip 4: spegni")) << run.text;
    EXPECT_EQ(kill(run.pid, SIGKILL), 0);
    EXPECT_TRUE(WIFSIGNALED(run.finish()));
    std::vector<std::string> r = records(b, "log.jsonl");
    ASSERT_EQ(r.size(), 3u) << slurp(b.at("log.jsonl"));
    for (int chip = 1; chip <= 3; chip++)
        EXPECT_EQ(r[chip - 1].rfind("chip=" + std::to_string(chip) + " ", 0), 0u) << r[chip - 1];
    EXPECT_EQ(slurp(b.at("log.jsonl")).back(), '\n');
}

// A stop signal during a chip: that chip is stopped, neither passed nor
// failed, in its line, the summary and the log (the AT89C1051, whose P
// takes 4.6 s on the bench's real clock).
TEST(Production, StoppedChipIsNeitherPassedNorFailed)
{
    bench b;
    const bytes a = image_a();
    spit(b.at("fw.bin"), str(bytes(a.begin(), a.begin() + 1024)));
    spit(b.at("chip.sim"), std::string(1024, '\xFF') + std::string(1, '\0'));
    spit(b.at(".in"), "\n"); // one chip, then the end of the input
    bench::running run = b.start({ "--repeat", "-w", "fw.bin", "-l", "12", "--log", "log.jsonl" },
                                 { "CHIPBURN_SIM_CLOCK=real", "CHIPBURN_SIM_PART=at89c1051" }, b.at(".in"));
    ASSERT_TRUE(run.wait_for("Programmazione di")) << run.text;
    EXPECT_EQ(kill(run.pid, SIGTERM), 0);
    int ws = run.finish();
    ASSERT_TRUE(WIFEXITED(ws)) << ws;
    EXPECT_EQ(WEXITSTATUS(ws), 128 + SIGTERM);
    EXPECT_NE(run.text.find("Chip 1: fermato in "), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("\nChip: 1, riusciti: 0, falliti: 0, fermati: 1\n"), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("Lock bit"), std::string::npos) << run.text; // nothing after the step
    std::vector<std::string> r = records(b, "log.jsonl");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].find(" status=stopped "), std::string::npos) << r[0];
}

// "-" as a file: -w and -c read standard input, -r writes the chip's bytes
// to standard output and its own lines to the error stream.
TEST(OneShotFiles, StandardInputAndOutput)
{
    bench b;
    b.put_chip({ erased(), 0 });
    outcome o = b.run({ "-w", "-" }, str(image_a()));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.after.code == image_a());
    EXPECT_NE(o.out.find("Verifica OK: il chip e' uguale a -.\n"), std::string::npos) << o.out;
    o = b.run({ "-c", "-", "-q" }, hex_of(image_a(), SIZE));
    EXPECT_EQ(o.status, 0) << o.err;
    o = b.run({ "-r", "-" });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == str(image_a()));
    EXPECT_NE(o.err.find("Chip letto in -.\n"), std::string::npos) << o.err;
}

// An empty image, and a raw one too long to read (all of it 0xFF past the
// part), are refused before the chip is changed.
TEST(OneShotFiles, EmptyAndTooLongImages)
{
    bench b;
    b.put_chip({ image_a(), 0 });
    spit(b.at("empty.bin"), "");
    spit(b.at("huge.bin"), str(image_a()) + std::string(1048576 + 1 - SIZE, '\xFF'));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } table[] = {
        { { "-w", "empty.bin" }, "empty.bin: il file e' vuoto.\n" },
        { { "-w", "/dev/null" }, "/dev/null: il file e' vuoto.\n" },
        { { "-c", "empty.bin" }, "empty.bin: il file e' vuoto.\n" },
        { { "-w", "huge.bin" }, "huge.bin: piu' di 1048576 byte, troppo lungo per un'immagine.\n" },
    };
    for (const auto &t : table) {
        outcome o = b.run(t.args);
        EXPECT_EQ(o.status, 6) << t.args[1];
        EXPECT_EQ(o.err, t.err);
        expect_refused(o);
        EXPECT_TRUE(o.after.code == image_a());
    }
}

// Pulses that ran long: after a verify that passed the warning says so, and
// -q leaves it out; without a verify it asks for one.
TEST(OneShotFiles, LongPulseWarningSaysWhatTheVerifyFound)
{
    bench b;
    spit(b.at("fw.bin"), str(image_a()));
    const std::string stretch = "CHIPBURN_SIM_STRETCH=5:200,9:200";
    b.put_chip({ erased(), 0 });
    outcome o = b.run({ "-w", "fw.bin" }, "", { stretch });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "Attenzione: 2 impulsi di programmazione oltre 110 us, ma la verifica e' riuscita.\n");
    b.put_chip({ erased(), 0 });
    o = b.run({ "-q", "-w", "fw.bin" }, "", { stretch });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    b.put_chip({ erased(), 0 });
    o = b.run({ "-q", "-V", "-w", "fw.bin" }, "", { stretch });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "Attenzione: 2 impulsi di programmazione oltre 110 us: verifica il chip (-c).\n");
}

} // namespace
