#pragma once

// Damaged store databases for tests: the sample store made the same way on every machine, and
// copies of it with pseudo-random byte runs in data pages, named by a seed.

#include <QString>
#include <QtGlobal>
#include <array>
#include <csignal>

// Makes the sample store (scripts/create-sample-db.sh's statements) at `path` so that every page
// but the header's creation time comes out byte for byte the same on every run and machine: the
// owner is SYSDBA whoever runs it, and the engine runs without its garbage-collector thread, whose
// transaction otherwise races the table's creation for a transaction number. Throws FixtureError.
void CreateSampleStore(const QString& path);

// Copies the Firebird database `source` to `target` and overwrites a few runs of bytes in one to
// three of its data pages with pseudo-random bytes; pages of any other kind, the header among them,
// stay as they are. The same seed gives the same file everywhere. Throws FixtureError.
void WriteDamagedCopy(const QString& source, const QString& target, quint32 seed);

// What Firebird 3.0.11's embedded engine (Debian 12) does with WriteDamagedCopy(sample store,
// seed) when `tarvelo-listar --formato csv` reads it, each checked again and again (the engine
// does not do the same every time with every damaged file; these seeds it does). Stores made by
// the script itself differ in a few data pages (a transaction number, back versions the collector
// removed), and every seed below did the same with both kinds of them too.
namespace damaged_seeds {

struct CrashSeed {
    quint32 seed;
    int signal; // what kills the process
};

struct OrdinarySeed {
    quint32 seed;
    int exitStatus; // tarvelo-listar's
};

// The engine kills its process while reading these.
inline constexpr std::array kCrash{
    CrashSeed{35, SIGSEGV},    // crashes while attaching
    CrashSeed{254, SIGSEGV},   // crashes while attaching
    CrashSeed{381, SIGSEGV},   // crashes while attaching
    CrashSeed{58, SIGSEGV},    // crashes while preparing the listing statement
    CrashSeed{85, SIGSEGV},    // crashes while preparing the listing statement
    CrashSeed{2934, SIGSEGV},  // crashes in memcpy, called by the engine preparing the statement
    CrashSeed{5725, SIGSEGV},  // crashes while executing the statement
    CrashSeed{17695, SIGSEGV}, // crashes while executing the statement
    CrashSeed{9419, SIGSEGV},  // crashes while detaching, after all eight rows were written out
    CrashSeed{23535, SIGFPE},  // dies of an arithmetic fault while preparing the statement
};

// The engine never returns from attaching these: it prints and logs nothing, and only SIGKILL
// ends the process (SIGTERM is ignored).
inline constexpr std::array<quint32, 10> kHang{
    5210,  // hangs while attaching
    5761,  // hangs while attaching
    6630,  // hangs while attaching
    9951,  // hangs while attaching
    14808, // hangs while attaching
    14845, // hangs while attaching
    17917, // hangs while attaching
    20406, // hangs while attaching
    21563, // hangs while attaching
    22027, // hangs while attaching
};

// Damage the engine reports, or does not notice; the program ends by itself. Exit status 2 is
// "Impossível conectar ao banco de dados do Sorvala pelo seguinte motivo: " and the reason.
inline constexpr std::array kOrdinary{
    OrdinarySeed{0, 0},     // lists the same eight rows as the undamaged store
    OrdinarySeed{11359, 0}, // lists seven rows: branch 01, machine 0004 is silently missing
    OrdinarySeed{13325, 0}, // lists eight rows: 01/0001 shows 2026-11-28, a later row is lost
    OrdinarySeed{14612, 0}, // lists seven rows: branch 01, machine 0003 is silently missing
    OrdinarySeed{5, 2},     // attaching fails: "BLOB not found"
    OrdinarySeed{14, 2},    // attaching fails: consistency check "wrong record length (183)"
    OrdinarySeed{64, 2},    // attaching fails: "Malformed string"
    OrdinarySeed{112, 2},   // attaching fails: "decompression overran buffer (179)"
    OrdinarySeed{160, 2},   // "is not a valid database", "RDB$PAGES written by non-system ..."
    OrdinarySeed{243, 2},   // attaching fails: I/O error, "File size is less than expected"
    OrdinarySeed{659, 2},   // "invalid request BLR at offset 1204", "context not defined"
    OrdinarySeed{1220, 2},  // "database file appears corrupt (bad record in RDB$PAGES (257))"
    OrdinarySeed{1766, 2},  // consistency check "missing pointer page in DPM_data_pages (243)"
    OrdinarySeed{8310, 2},  // "wrong page type", "page 3 is of wrong type (expected blob, ...)"
    OrdinarySeed{4, 3},     // the listing fails: consistency check "wrong record length (183)"
    OrdinarySeed{248, 3},   // the listing fails: "Malformed string."
    OrdinarySeed{375, 3},   // the listing fails: "Column unknown", "ENCERRA.DT_MOVIMENTO"
    OrdinarySeed{470, 3},   // the listing fails: "value exceeds the range for valid timestamps."
    OrdinarySeed{792, 3},   // the listing fails: "BLOB not found."
    OrdinarySeed{1235, 3},  // the listing fails: "Missing crypt plugin, but page appears ..."
    OrdinarySeed{1527, 3},  // the listing fails: I/O error, "File size is less than expected."
    OrdinarySeed{9366, 3},  // "Datatype <dtype_unknown> is not supported for sorting operation."
    OrdinarySeed{10659, 3}, // "no permission for (ACL unrecognized) access to security_class ..."
    OrdinarySeed{20755, 3}, // the listing fails: "Table unknown", "ENCERRA"
};

// SHA-256 of the sample store past its header page, and of the damaged copies of every seed above
// (crash, hang, ordinary, in this order) past theirs, when the seeds were searched. Other bytes
// mean another engine or another tool: the seeds must be searched again.
inline constexpr char kSampleStoreSha256[] =
    "19042a8b3cf404f74fd535a80a9c8e3387ccd670ceae408694f1ea2a348493c5";
inline constexpr char kCopiesSha256[] =
    "9a6d60d60ec3b893c3a37d22c36451d44233dd402d14277b4c5faea4d146cd7d";

} // namespace damaged_seeds
