/*
 * Builds a folder of damaged, odd and unusual store files, each with the message and rows a
 * listing of it is expected to give. The BadInputs constructor makes one good store first, derives
 * or creates the rest, and appends an entry for each to inputs_, where Find looks them up by tag.
 * Snapshot reduces a path to bytes that can be compared, and HeldByOtherEngine keeps a database
 * open in an isql-fb process for as long as the object lives. Setup steps that are checked throw
 * FixtureError, so a broken fixture is not mistaken for a result.
 */
#include "BadInputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

// A missing path gives a fixed word and a directory the names in it, not their contents. The
// directory test comes before the database one because LogicalDump is meant for a file.
QByteArray Snapshot(const QString& file, bool database) {
    const QFileInfo info(file);
    if (!info.exists())
        return "missing";
    if (info.isDir())
        return QDir(file)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System)
            .join('\n')
            .toUtf8();
    // A database's header is rewritten by every attachment; compare what it holds instead.
    if (database)
        return LogicalDump(file);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw FixtureError{QStringLiteral("cannot read %1").arg(file)};
    return f.readAll();
}

HeldByOtherEngine::HeldByOtherEngine(const QString& path) {
    // Errors isql-fb writes to stderr must land in the same output, since the exception below
    // quotes it as the reason.
    isql_.setProcessChannelMode(QProcess::MergedChannels);
    isql_.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), path});
    if (!isql_.waitForStarted())
        throw FixtureError{QStringLiteral("isql-fb did not start")};
    // Attached once it has answered a statement.
    isql_.write("SET LIST ON;\nSELECT 'attached' AS STATE FROM RDB$DATABASE;\n");
    QByteArray output;
    // The answer may arrive in pieces, so they are gathered until the word appears. The 30 seconds
    // limit each wait, not the whole loop; a timeout or the end of the process leaves the loop
    // without the word.
    while (!output.contains("attached") && isql_.waitForReadyRead(30000))
        output += isql_.readAll();
    // When this throws, the destructor below does not run, but isql_ is already built and its own
    // destructor ends the process.
    if (!output.contains("attached"))
        throw FixtureError{QStringLiteral("isql-fb did not attach: ") +
                           QString::fromLocal8Bit(output)};
}

// End of input makes isql-fb finish and detach by itself; it is killed only after 30 seconds. The
// last wait matters after a kill: the file is not free until the process is really gone.
HeldByOtherEngine::~HeldByOtherEngine() {
    isql_.closeWriteChannel();
    if (!isql_.waitForFinished(30000))
        isql_.kill();
    isql_.waitForFinished();
}

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The size must be
// at least 1, because the first byte is overwritten.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20241215);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    bytes[0] = 'x'; // never the first byte of a database header
    return bytes;
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw FixtureError{QStringLiteral("cannot write %1").arg(path)};
}

// Copies byte for byte, without an engine. A negative keep takes the whole file, otherwise only
// the first keep bytes; the target path is returned so a caller can name the copy in one
// expression.
QString CopyOf(const QString& from, const QString& to, qint64 keep = -1) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw FixtureError{QStringLiteral("cannot read %1").arg(from)};
    Write(to, keep < 0 ? source.readAll() : source.read(keep));
    return to;
}

} // namespace

// The reference points into inputs_, so it lasts no longer than this object. Tags should be
// unique: the first match wins.
const BadInput& BadInputs::Find(const QString& tag) const {
    for (const BadInput& input : inputs_)
        if (input.tag == tag)
            return input;
    throw FixtureError{QStringLiteral("no input %1").arg(tag)};
}

BadInputs::BadInputs() {
    using Receipts = QList<StoreDatabases::Receipt>;
    const QString folder = dbs_.Folder();
    // Must come before the entries: the truncated and the held file are copies of this store, and
    // inputs that never connect expect its rows to stay on show.
    good_ = CreateSampleStore(dbs_, QStringLiteral("good.fb"));
    goodRows_ = SampleStoreRows();

    // Files that are no database: the connection's message box, the rows kept.
    const QString missing = dbs_.PathOf(QStringLiteral("missing.fb"));
    inputs_.append({"missing file", missing, missing, Outcome::NoConnection,
                    "I/O error during \"open\" operation for file \"%1\"\n"
                    "Error while trying to open file\nNo such file or directory",
                    goodRows_});
    const QString directory = dbs_.PathOf(QStringLiteral("pasta.fb"));
    QDir(folder).mkdir(QStringLiteral("pasta.fb"));
    inputs_.append({"directory", directory, directory, Outcome::NoConnection,
                    "I/O error during \"read\" operation for file \"%1\"\n"
                    "Error while trying to read from file\nIs a directory",
                    goodRows_});
    const QString empty = dbs_.PathOf(QStringLiteral("vazio.fb"));
    Write(empty, {});
    inputs_.append({"empty file", empty, empty, Outcome::NoConnection,
                    "I/O error during \"read\" operation for file \"%1\"\n"
                    "File size is less than expected",
                    goodRows_});
    const QString random = dbs_.PathOf(QStringLiteral("aleatorio.fb"));
    Write(random, RandomBytes(65536));
    inputs_.append({"random bytes", random, random, Outcome::NoConnection,
                    "file %1 is not a valid database", goodRows_});
    const QString text = dbs_.PathOf(QStringLiteral("texto.fb"));
    // The heading is repeated with its line: 60 bytes times 200 make 12,000, so the refusal
    // expected is about the content, not about the size as for the empty file.
    Write(
        text,
        QByteArray("CodEmpresa;PDV;Maquina;Dt_movimento\n01;0001;0001;2024-01-01\n").repeated(200));
    inputs_.append({"text file", text, text, Outcome::NoConnection,
                    "file %1 is not a valid database", goodRows_});
    // Half of a real store keeps a genuine start, unlike the random and text files, so the refusal
    // expected is the one for missing pages.
    const QString truncated =
        CopyOf(good_, dbs_.PathOf(QStringLiteral("truncado.fb")), QFileInfo(good_).size() / 2);
    inputs_.append({"truncated copy", truncated, truncated, Outcome::NoConnection,
                    "I/O error during \"read\" operation for file \"%1\"\n"
                    "File size is less than expected",
                    goodRows_});
    // A copy of its own, so that holding it does not lock the good store. Nothing is held yet;
    // holdFile only marks the entry.
    const QString held = CopyOf(good_, dbs_.PathOf(QStringLiteral("preso.fb")));
    BadInput heldInput{"held by another engine",
                       held,
                       held,
                       Outcome::NoConnection,
                       "Outro programa está com este arquivo aberto, e o motor do Firebird "
                       "deixa um só abri-lo de cada vez: outra janela do Tarvelo, um "
                       "tarvelo-listar, o próprio Sorvala com o seu motor embutido ou outra "
                       "ferramenta do Firebird sem servidor (isql-fb, gbak). Feche o outro "
                       "programa, ou espere que ele termine, e tente de novo.\n"
                       "I/O error during \"lock\" operation for file \"%1\"\n"
                       "Database already opened with engine instance, incompatible with current",
                       goodRows_};
    heldInput.holdFile = true;
    inputs_.append(heldInput);

    // Databases the statement fails on: the warning, then the error report.
    const QString noTable =
        dbs_.Create(QStringLiteral("semtabela.fb"), {"CREATE TABLE Outra (X INTEGER)"});
    // Here the connection succeeds and the statement fails, so the rows expected are none, not
    // those of the good store.
    inputs_.append({"no Encerra",
                    noTable,
                    noTable,
                    Outcome::ListingFails,
                    "Dynamic SQL Error\nSQL error code = -204\nTable unknown\nENCERRA\n"
                    "At line 5, column 7.",
                    {}});
    struct Missing {
        const char* column;
        const char* columns;
        const char* reason;
    };
    // The line and column are positions in the listing's SQL text, so changing its line breaks or
    // indentation changes these messages.
    const QList<Missing> missingColumns{
        {"CodEmpresa", "PDV CHAR(4), Maquina CHAR(4), Dt_movimento DATE",
         "ENCERRA.CODEMPRESA\nAt line 1, column 8"},
        {"PDV", "CodEmpresa CHAR(2), Maquina CHAR(4), Dt_movimento DATE",
         "ENCERRA.PDV\nAt line 2, column 9"},
        {"Maquina", "CodEmpresa CHAR(2), PDV CHAR(4), Dt_movimento DATE",
         "ENCERRA.MAQUINA\nAt line 3, column 9"},
        {"Dt_movimento", "CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4)",
         "ENCERRA.DT_MOVIMENTO\nAt line 4, column 13"},
    };
    for (const Missing& m : missingColumns) {
        const QString path = dbs_.Create(QStringLiteral("sem%1.fb").arg(m.column),
                                         {QByteArray("CREATE TABLE Encerra (") + m.columns + ")"});
        inputs_.append({QStringLiteral("Encerra without %1").arg(m.column),
                        path,
                        path,
                        Outcome::ListingFails,
                        QStringLiteral("Dynamic SQL Error\nSQL error code = -206\nColumn "
                                       "unknown\n%1.")
                            .arg(QString::fromLatin1(m.reason)),
                        {}});
    }
    const QString textDate = dbs_.CreateStore(
        QStringLiteral("datatexto.fb"),
        Receipts{{"04", "0001", "0001", "2024-01-01"},
                 {"04", "0001", "0001", "2024-01-02"},
                 {"05", "0002", "0002", "amanh\xE3"}},
        "CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento VARCHAR(20)");
    // The two receipts of branch 04 become one row with the later date, 2 January. Branch 05 keeps
    // its row, with a null date. Expected rows put Maquina before PDV, the reverse of the
    // receipts.
    inputs_.append({"VARCHAR date that is no date",
                    textDate,
                    textDate,
                    Outcome::RowThenReport,
                    QStringLiteral("'amanhã' is not a valid date and time."),
                    {{"04", "0001", "0001", QDate(2024, 1, 2)}, {"05", "0002", "0002", {}}}});

    // Other types and values: listed.
    const QString integers =
        dbs_.CreateStore(QStringLiteral("inteiros.fb"),
                         Receipts{{"123", "45678", "0001", "2024-05-01"},
                                  {"7", "3", "0001", "2024-05-02 10:00"},
                                  {"7", "3", "0001", "2024-05-03"},
                                  {"12", "9", "0002", "2024-01-01"}},
                         "CodEmpresa INTEGER, PDV INTEGER, Maquina CHAR(4), Dt_movimento DATE");
    // Values are cut to 2 and 4 characters, 123 to "12" and 45678 to "4567". The order is that of
    // the full numbers, 7, 12, 123, so the last row is branch 123, not a second 12.
    inputs_.append({"integer PDV and branch",
                    integers,
                    integers,
                    Outcome::Lists,
                    {},
                    {{"7", "0001", "3", QDate(2024, 5, 3)},
                     {"12", "0002", "9", QDate(2024, 1, 1)},
                     {"12", "0001", "4567", QDate(2024, 5, 1)}}});
    const QString timestamps = dbs_.CreateStore(
        QStringLiteral("timestamp.fb"),
        Receipts{{"01", "0001", "0001", "2024-02-29 00:00:01"},
                 {"01", "0001", "0001", "2024-02-29 23:59:59"},
                 {"01", "0002", "0001", "2024-02-28 12:00:00"}},
        "CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento TIMESTAMP");
    // The time of day is dropped: the first and last second of 29 February give one row for PDV
    // 0001.
    inputs_.append(
        {"TIMESTAMP date",
         timestamps,
         timestamps,
         Outcome::Lists,
         {},
         {{"01", "0001", "0002", QDate(2024, 2, 28)}, {"01", "0001", "0001", QDate(2024, 2, 29)}}});
    const QString dialect3 =
        dbs_.Create(QStringLiteral("dialeto3.fb"),
                    {"CREATE TABLE Encerra (CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), "
                     "Dt_movimento DATE)",
                     "INSERT INTO Encerra VALUES ('03', '0010', '0020', '2023-07-15')",
                     "INSERT INTO Encerra VALUES ('03', '0010', '0020', '2023-07-14')",
                     "INSERT INTO Encerra VALUES ('03', '0011', '0021', NULL)"},
                    3);
    // The NULL date is expected as 30 December 1899, day zero of Delphi's TDateTime.
    inputs_.append({"dialect 3 with a real DATE",
                    dialect3,
                    dialect3,
                    Outcome::Lists,
                    {},
                    {{"03", "0020", "0010", QDate(2023, 7, 15)},
                     {"03", "0021", "0011", QDate(1899, 12, 30)}}});
    // The literals are split after \xBA because a hex escape takes every hex digit that follows,
    // and would swallow the 1 or 2.
    const QString accents = dbs_.CreateStore(
        QStringLiteral("acentos.fb"),
        Receipts{{"\xC7\xE3",
                  "n\xBA"
                  "1",
                  "\xC9\x80\xE9", "2024-06-01"},
                 {"\xC7\xE3",
                  "n\xBA"
                  "2",
                  "\xC9\x80\xE9", "2024-06-02"}},
        "CodEmpresa CHAR(2), PDV VARCHAR(4), Maquina VARCHAR(4), Dt_movimento DATE");
    // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this row
    // tells the two decodings apart.
    inputs_.append(
        {"Windows-1252 accented bytes",
         accents,
         accents,
         Outcome::Lists,
         {},
         {{QStringLiteral("Çã"), QStringLiteral("É€é"), QStringLiteral("nº1"), QDate(2024, 6, 1)},
          {QStringLiteral("Çã"), QStringLiteral("É€é"), QStringLiteral("nº2"),
           QDate(2024, 6, 2)}}});
    const QString long_ = dbs_.CreateStore(
        QStringLiteral("longos.fb"),
        Receipts{{"ABCDEF", "PDV12345", "MAQ98765", "2024-01-01"},
                 {"ABCDEF", "PDV12345", "MAQ98766", "2024-01-02"}},
        "CodEmpresa VARCHAR(10), PDV VARCHAR(10), Maquina VARCHAR(10), Dt_movimento DATE");
    // Both machines are cut to "MAQ9", yet two rows are expected: receipts are grouped by the full
    // values, and cut only afterwards.
    inputs_.append(
        {"values longer than the widths",
         long_,
         long_,
         Outcome::Lists,
         {},
         {{"AB", "MAQ9", "PDV1", QDate(2024, 1, 1)}, {"AB", "MAQ9", "PDV1", QDate(2024, 1, 2)}}});

    // Paths the user may hand over: listed from the file they name.
    QDir(folder).mkdir(QStringLiteral("lojas São João"));
    const QString odd = dbs_.CreateStore(QStringLiteral("lojas São João/loja 'nº 1' \"b\".fb"),
                                         Receipts{{"09", "0009", "0009", "2022-09-09"}});
    const QList<Row> oddRows{{"09", "0009", "0009", QDate(2022, 9, 9)}};
    inputs_.append({"blanks, accents and quotes", odd, odd, Outcome::Lists, {}, oddRows});
    // The only entry whose two paths differ: first the text as handed over, then the file it
    // should lead to.
    inputs_.append({"leading and trailing blanks",
                    QStringLiteral("  \t") + odd + QStringLiteral(" \t "),
                    odd,
                    Outcome::Lists,
                    {},
                    oddRows});

    // Runs last, once every entry is in the list. Reasons without a placeholder are skipped, as
    // QString::arg warns when it finds none to replace.
    for (BadInput& input : inputs_)
        if (input.reason.contains(QStringLiteral("%1")))
            input.reason = input.reason.arg(input.path);
}
