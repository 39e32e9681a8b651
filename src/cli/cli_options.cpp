/*
 * Turns the program's argument words into a CliOptions and produces the help texts.
 * parseCommandLine() reads the global options up to the first word without a leading dash, takes
 * that as the command, and hands the remaining words to checkArguments(), which applies the
 * command's own rules. Mistakes leave as UsageError, carrying the command's name where one is
 * known. The parser and the help share the table of commands, while the option names are spelled
 * out in both the code and the texts and must be kept in step. Nothing here opens a port, a file
 * or the catalog.
 */
#include "cli/cli_options.h"

#include "core/field_text.h"

#include <limits>

namespace {

// The pointers refer to string literals and stay valid for the whole run. A command without
// arguments has an empty synopsis, not a null one, because the help code looks at its first
// character.
struct CommandInfo {
    const char* name;
    const char* synopsis; // what follows the command's name
    const char* summary;  // one line for the program's help
    const char* details;  // the command's own help, after its usage line
};

// A name is accepted as a command only if it stands here, and programHelp() lists the entries in
// this order. A new entry also needs a branch in checkArguments(), or its arguments go unchecked,
// and a look at needsDrive() and usageText(), which treat an unnamed command as one that talks to
// a drive.
const CommandInfo kCommands[] = {
    {"ports", "", "list the serial ports of this machine",
     "Lists the serial ports of this machine, one name a line. Needs no drive.\n"},
    {"objects", "[--format F] [TEXT...]", "the product's object dictionary, filtered by TEXT",
     "Lists the objects of the product's catalog in catalog order: key, name (in\n"
     "the --lang language), type, access, minimum and maximum, unit formula.\n"
     "TEXT (several words are joined by spaces) keeps the objects whose key,\n"
     "English name or Korean name contains it, letter case aside, as the\n"
     "parameter screen's search does. Needs no drive.\n"
     "  --format text|csv|json  aligned lines (default; the formula's lines joined\n"
     "                          by \"; \"); CSV with a header row; one JSON object\n"
     "                          per line\n"},
    {"alarms", "[--format F] [TEXT...]", "the product's alarm dictionary, filtered by TEXT",
     "Lists the alarms of the product's dictionary: code, name, cause, remedy and\n"
     "whether a reset clears it, in the --lang language. TEXT (several words are\n"
     "joined by spaces) keeps the alarms any of whose texts, in either language,\n"
     "contains it, letter case aside, as the alarm screen's search does. Needs no\n"
     "drive.\n"
     "  --format text|csv|json  code, name and [reset column] (default); CSV with\n"
     "                          a header row; one JSON object per line; CSV and\n"
     "                          JSON have all five texts\n"},
    {"read", "[--units | --hex] [--format F] KEY...",
     "one line per key: KEY = VALUE (decimal, signed objects sign-extended)",
     "Reads objects from the drive and prints one line per key, in the order given:\n"
     "  KEY = VALUE\n"
     "KEY is the six-digit object key (index and sub-index, e.g. 604100); VALUE is\n"
     "decimal, sign-extended for signed objects. Every key is checked against the\n"
     "catalog before the first read.\n"
     "  --units   the value in the object's unit, through its unit formula, then\n"
     "            the unit (the objects the formula refers to are read first); an\n"
     "            object without a formula stays raw\n"
     "  --hex     the raw value in hexadecimal, as many digits as the object is wide\n"
     "  --format text|csv|json  KEY = VALUE lines (default); CSV with the header\n"
     "            key,value (and unit with --units); one JSON object per line\n"},
    {"write", "[--verify] KEY VALUE [KEY VALUE...]",
     "checked all first, then written in order (decimal or 0x hex values)",
     "Writes values to objects. Every pair is checked (object known and writable,\n"
     "value in range) before anything is written; then they are written in the\n"
     "order given, stopping at the first failure. VALUE is decimal with an optional\n"
     "sign, or hexadecimal after 0x.\n"
     "  --verify  read every written object back afterwards; each value that\n"
     "            differs is named on stderr and fails the run\n"},
    {"watch", "[--count N] [--units | --hex] [--format F] [--record FILE.wave] [KEY...]",
     "one line per new sample: time, enabled, mode, position, velocity, current, fault",
     "Prints one line per new sample (a completed poll cycle of a drive, or a tick\n"
     "of the simulator) with these columns, separated by one space:\n"
     "  time      seconds of the sample history, three decimals\n"
     "  enabled   1 when the drive reports operation enabled, else 0\n"
     "  mode      mode of operation shown by the drive\n"
     "  position  actual position, drive units\n"
     "  velocity  actual velocity, drive units\n"
     "  current   actual current, drive units\n"
     "  fault     current error code, decimal (0: no fault)\n"
     "  KEY...    each object given, added to the objects read at every poll\n"
     "With --count N it stops after N lines; without it, it runs until Ctrl-C or a\n"
     "terminating signal, and then ends with status 0.\n"
     "  --units   position, velocity, current and the KEY columns in their objects'\n"
     "            units; the text format then starts with a \"#\" line naming the\n"
     "            columns and their units\n"
     "  --hex     position, velocity, current, fault and the KEY columns raw in\n"
     "            hexadecimal\n"
     "  --format text|csv|json  columns (default); CSV with a header row; one JSON\n"
     "            object per sample and line\n"
     "  --record FILE.wave  also records the raw samples into a wave file that the\n"
     "            waveform monitor imports. The KEYs (at most four) are its\n"
     "            channels; the monitor's default channels fill the rest, hidden\n"
     "            (shown when no KEY is given).\n"
     "            The file is opened before the first sample and saved when the\n"
     "            watch ends, stopped or not.\n"},
    {"alarm", "", "the drive's current alarm code with its dictionary entry",
     "Reads the drive's current alarm code (603F00) and prints it with its entry\n"
     "in the product's alarm dictionary, in the --lang language: name, cause,\n"
     "remedy and whether a reset clears it. Code 0x0000 means no alarm.\n"},
    {"command", "NAME",
     "save | save-motor | save-control | init-control | reboot | reset-fault | disable",
     "Sends one drive command:\n"
     "  save          save parameters in non-volatile memory\n"
     "  save-motor    save motor parameters\n"
     "  save-control  save control parameters\n"
     "  init-control  initialise control parameters\n"
     "  reboot        restart the drive\n"
     "  reset-fault   reset errors\n"
     "  disable       disable the drive\n"},
    {"export", "[--allow-skip] LIST.oparam OUT.iparam",
     "read the listed objects, save them as a parameter list",
     "Reads the objects of a mapping file from the drive and saves them as a\n"
     "parameter list, every row enabled. Every listed object is checked before the\n"
     "first read: one the product does not have, or that cannot be read, is\n"
     "skipped, and a skipped object fails the export before anything is read\n"
     "unless --allow-skip is given; so does a list without objects. The file is\n"
     "written only after every read succeeded; an existing file is replaced in one\n"
     "step.\n"
     "On stderr, always: one line per skipped object with the reason, then\n"
     "  export: R of N objects read, S skipped, saved OUT.iparam\n"
     "(\"OUT.iparam not written\" when it failed).\n"},
    {"import", "[--allow-skip] [--verify] FILE.iparam",
     "write its enabled rows (as the workbench's transfer screen does)",
     "Writes the enabled rows of a parameter list to the drive. Disabled rows are\n"
     "left out as the list says. An enabled row that names an object the product\n"
     "does not have, or one that cannot be written, is skipped, and a skipped row\n"
     "fails the import before anything is written unless --allow-skip is given;\n"
     "so does a list without an enabled row. A value is decimal or 0x hexadecimal;\n"
     "one that is not an integer or is out of the object's range fails the whole\n"
     "file, --allow-skip or not. A key listed twice is written once, with its later\n"
     "value. All values are checked before the first write.\n"
     "With --verify every written object is read back afterwards; each value that\n"
     "differs is named on stderr and fails the run.\n"
     "On stderr, always: one line per skipped row with the reason, then\n"
     "  import: W of N objects written, S skipped, D disabled\n"
     "(fewer than N written when a write failed half-way).\n"},
    {"verify", "FILE.iparam", "compare the drive with a parameter list, print the differences",
     "Reads the object of every enabled row of a parameter list from the drive and\n"
     "compares it with the row's value (for a key listed twice, its later value:\n"
     "the one import writes). Prints one line per difference on stdout:\n"
     "  KEY: file VALUE, drive VALUE\n"
     "  KEY: file VALUE, not read: REASON\n"
     "and on stderr, always:\n"
     "  verify: M of N objects match, D differ, U not read\n"
     "Fails when any object differs or cannot be read, and when the list has no\n"
     "enabled row. A value that is not an integer fails the file before any read.\n"},
    {"scan", "[--port NAME] [--baud N] [--ids A-B]",
     "look for drives: every ID at every baud rate, or those given",
     "Looks for drives on a serial port and lists every one that answered, one\n"
     "line each on stdout as it is found:\n"
     "  PORT: ID N at B baud, device type T, product code P, revision R,\n"
     "  device name D, software version V\n"
     "Every drive ID of --ids (default 1-255) is asked for its device type\n"
     "(100000) at every baud rate the workbench offers, 4800 to 1000000, or only\n"
     "at --baud N. A drive that answers, with a value or an abort, is there; it\n"
     "is then asked for its product code and revision (101802, 101803), and for\n"
     "its name and software version (100800, 100A00) where the product carries\n"
     "them over the link; a dash stands for what it did not tell. A search only\n"
     "reads; it never writes.\n"
     "ID 0 addresses every drive at once on many buses, so that their answers\n"
     "collide: it is only asked when --ids includes it (--ids 0-255).\n"
     "Each ID gets a few wire times and 20 ms for the drive to answer: 255 IDs\n"
     "take about 6 s at 115200 baud, 27 s at 4800, 2 minutes at every rate.\n"
     "Without --port every port of \"ports\" is searched in turn. --port and\n"
     "--baud may also stand before the command; --id is not used.\n"
     "On stderr, one line per port: \"scan: N drives answered on PORT\", or \"No\n"
     "drive answered on PORT\" and what was tried; a progress bar when stderr is\n"
     "a terminal. Fails when no drive answered anywhere.\n"
     "  --ids A-B  the drive IDs to ask, 0 to 255 (a single ID: --ids A)\n"},
    {"flash", "FIRMWARE.bin",
     "bootloader transfer on --port, progress bar on stderr when it is a terminal",
     "Sends a firmware image to the drive's bootloader on the port given with\n"
     "--port. The file must be a regular file of 1 to 99,999,999 bytes; its size is\n"
     "checked before it is read. Shows a progress bar on stderr when stderr is a\n"
     "terminal. A completed transfer means the bootloader accepted every block;\n"
     "whether the new firmware runs is not checked.\n"},
};

// Compares the whole name with letter case, so "Read" is not found. The result points into the
// static table and needs no freeing; it is null for an unknown or empty name.
const CommandInfo* findCommand(const QString& name) {
    for (const CommandInfo& info : kCommands) {
        if (name == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
}

// Plain text that the parser does not read: an option added or changed in parseCommandLine() must
// be changed here too. The defaults it names have to agree with the initial values in CliOptions,
// since the parser sets a field only when its option is given.
const char kGlobalOptions[] = "Options (before the command):\n"
                              "  --port NAME      serial port of the drive (see \"ports\")\n"
                              "  --simulator      the built-in simulated drive\n"
                              "  --baud N         baud rate (default 115200)\n"
                              "  --id N           drive ID, 0 to 255 (default 127)\n"
                              "  --product KIND   product kind of the catalog (default servo; the\n"
                              "                   shipped catalog has servo, brushless, wheel)\n"
                              "  --catalog FILE   product catalog instead of the shipped one\n"
                              "  --lang en|ko     language of object names and alarm texts\n"
                              "                   (default en)\n"
                              "  --verbose        the drive log on stderr\n"
                              "  --help           this text; COMMAND --help for one command\n"
                              "  --version        the program's version\n";

// Closes both the general help and the help of each command, which is why it covers the special
// cases of several commands at once.
const char kExitStatus[] =
    "Exit status: 0 success; 1 drive, link, file or check failure, an import or\n"
    "export that skipped something without --allow-skip, a verify that found a\n"
    "difference, or a --verify read-back that differs; 2 usage error (an unknown\n"
    "--product too). Ctrl-C ends a watch (status 0) and cancels a firmware transfer\n"
    "(status 1); any other command ends at once with status 130. SIGTERM stops a\n"
    "watch or a transfer the same way and ends with 143; any other command ends at\n"
    "once with 143.\n";

// Tested before the other option rules, which know only names with two dashes and would refuse
// "-h".
bool isHelp(const QString& word) {
    return word == QLatin1String("--help") || word == QLatin1String("-h");
}

// Splits "--name=value" so that both spellings of an option read the same.
std::pair<QString, std::optional<QString>> splitOption(const QString& word) {
    // Only the first equals sign splits, so "--record=a=b.wave" keeps "a=b.wave" as its value. The
    // position must be above 2 so that the name has at least one character: "--=x" stays whole and
    // is refused as unknown. "--port=" yields a value that is present but empty, which the callers
    // report as missing.
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    if (word.startsWith(QLatin1String("--")) && equals > 2)
        return {word.left(equals), word.mid(equals + 1)};
    return {word, std::nullopt};
}

// Both limits are inclusive. The command only travels into the UsageError and is empty for an
// option that stands before the command.
qint64 integerOption(const QString& option, const QString& text, const QString& command,
                     qint64 minimum, qint64 maximum = std::numeric_limits<qint64>::max()) {
    const std::optional<qint64> value = fieldtext::readInteger(text, false);
    if (!value || *value < minimum || *value > maximum) {
        // A limit that is only there to keep the number in an int is no news
        // to the user; a real range is.
        QString range;
        // For --id the limits 0 and 255 give " from 0 to 255". For --baud the maximum is the int
        // limit itself, so this test fails and the text becomes " above 0". With neither a real
        // maximum nor a positive minimum the message names no range.
        if (maximum < std::numeric_limits<int>::max())
            range = QStringLiteral(" from %1 to %2").arg(minimum).arg(maximum);
        else if (minimum > 0)
            range = QStringLiteral(" above %1").arg(minimum - 1);
        // All three texts go into one arg() call, so a "%1" typed by the user is shown as it is
        // and not filled in by a later replacement.
        throw UsageError(
            QStringLiteral("%1 needs a whole number%2, not \"%3\"").arg(option, range, text),
            command);
    }
    return *value;
}

// "A-B" or a single "A", both in 0-255 and in order.
void readIdRange(CliOptions& options, const QString& text) {
    // A single "5" gives one piece that serves as both ends, so the range is that one ID. An empty
    // text still gives one piece, so first() and last() have something to return. "1-2-3" gives
    // three pieces; both ends then stay empty and the error below follows.
    const QStringList ends = text.split(QLatin1Char('-'));
    std::optional<qint64> first;
    std::optional<qint64> last;
    if (ends.size() <= 2) {
        first = fieldtext::readInteger(ends.first(), false);
        last = fieldtext::readInteger(ends.last(), false);
    }
    // Testing the lower end against 0, the upper end against 255 and their order is enough to
    // bound both, so the narrowing to int below loses nothing. "9-3" fails on the order.
    if (!first || !last || *first < 0 || *last > 255 || *first > *last)
        throw UsageError(QStringLiteral("--ids needs drive IDs from 0 to 255 as A-B with A not "
                                        "above B, or a single ID, not \"%1\"")
                             .arg(text),
                         options.command);
    options.scanFirstId = int(*first);
    options.scanLastId = int(*last);
}

// Counts whatever is in the arguments now. For a command with options of its own it must run after
// takeCommandOptions(), or the option words and their values would be counted too.
void checkCount(const CliOptions& options, qsizetype minimum, qsizetype maximum) {
    const qsizetype given = options.arguments.size();
    if (given < minimum)
        throw UsageError(QStringLiteral("%1: missing argument").arg(options.command),
                         options.command);
    if (given > maximum)
        throw UsageError(QStringLiteral("%1: too many arguments").arg(options.command),
                         options.command);
}

// Takes the command's own options out of its words, wherever they stand,
// and leaves the other words as the command's arguments. A word that starts
// with "--" and is not one of them is a mistake, not an argument: no key,
// value or search text the commands take looks like that.
void takeCommandOptions(CliOptions& options, const QStringList& allowed) {
    // A copy, because the argument list is emptied next and refilled with the words that are not
    // options.
    const QStringList words = options.arguments;
    const QString& command = options.command;
    options.arguments.clear();
    for (qsizetype i = 0; i < words.size(); ++i) {
        // A single dash does not make an option here, so "write 607A00 -5" keeps its negative
        // value as an argument.
        if (!words[i].startsWith(QLatin1String("--"))) {
            options.arguments.append(words[i]);
            continue;
        }
        auto [name, inlineValue] = splitOption(words[i]);
        // Compares the name without its value, so "--format=csv" and "--format csv" are both
        // recognised. The test also lets the chain below end in a plain else: of the names the
        // callers allow, only --record is left there.
        if (!allowed.contains(name))
            throw UsageError(QStringLiteral("%1: unknown argument \"%2\"").arg(command, words[i]),
                             command);
        static const QStringList flags = {QStringLiteral("--allow-skip"), QStringLiteral("--units"),
                                          QStringLiteral("--hex"), QStringLiteral("--verify")};
        // Flags are handled first because they must not swallow the next word: in "read --hex
        // 604100" the key stays an argument.
        if (flags.contains(name)) {
            if (inlineValue)
                throw UsageError(QStringLiteral("%1 takes no value").arg(name), command);
            if (name == QLatin1String("--allow-skip"))
                options.allowSkip = true;
            else if (name == QLatin1String("--units"))
                options.units = true;
            else if (name == QLatin1String("--hex"))
                options.hex = true;
            else
                options.verify = true;
            continue;
        }
        QString value;
        // The next word is taken whatever it looks like, so "--format --units" reads "--units" as
        // the format and is refused. Skipping the index forward keeps the value from being seen
        // again as an argument. At the end of the line the value stays empty and the next test
        // reports it.
        if (inlineValue)
            value = *inlineValue;
        else if (i + 1 < words.size())
            value = words[++i];
        if (value.isEmpty())
            throw UsageError(QStringLiteral("%1 needs a value").arg(name), command);
        if (name == QLatin1String("--count")) {
            // No maximum is passed, so the limit is that of qint64 and a count of 0 is refused
            // with "above 0".
            options.count = integerOption(name, value, command, 1);
        } else if (name == QLatin1String("--ids")) {
            readIdRange(options, value);
        } else if (name == QLatin1String("--port")) {
            // Of the callers only scan allows --port and --baud at this place. Global options were
            // read earlier, so a value given after the command replaces one given before it.
            options.port = value;
        } else if (name == QLatin1String("--baud")) {
            options.baud = integerOption(name, value, command, 1, std::numeric_limits<int>::max());
            // Records that the rate was asked for, which the number alone cannot tell when it
            // equals the default. The help for scan promises every rate unless one is given.
            options.baudGiven = true;
        } else if (name == QLatin1String("--format")) {
            if (value == QLatin1String("text"))
                options.format = OutputFormat::text;
            else if (value == QLatin1String("csv"))
                options.format = OutputFormat::csv;
            else if (value == QLatin1String("json"))
                options.format = OutputFormat::json;
            else
                throw UsageError(
                    QStringLiteral("--format needs text, csv or json, not \"%1\"").arg(value),
                    command);
        } else {
            options.record = value;
        }
    }
    // Checked after the loop, so the order of the two flags does not matter. For commands that
    // allow neither flag both are false here.
    if (options.units && options.hex)
        throw UsageError(QStringLiteral("%1: give either --units or --hex, not both").arg(command),
                         command);
}

// Runs after the options are taken out, so the words left must be pairs. It checks only that each
// value is an integer; the key is passed on as typed, and neither its existence nor the object's
// range is tested here.
void parseWrite(CliOptions& options) {
    const QStringList& words = options.arguments;
    if (words.isEmpty() || words.size() % 2 != 0)
        throw UsageError(QStringLiteral("write: give pairs of KEY VALUE"), options.command);
    // The even count checked above guarantees that every key at i has a value at i + 1. Pairs are
    // stored in the order given, and a key given twice is kept twice.
    for (qsizetype i = 0; i < words.size(); i += 2) {
        const std::optional<qint64> value = fieldtext::readInteger(words[i + 1]);
        if (!value)
            throw UsageError(QStringLiteral("write: \"%1\" is not an integer value for %2")
                                 .arg(words[i + 1], words[i]),
                             options.command);
        options.writes.append({words[i], *value});
    }
}

// Applies the rules of one command first and the rule about the drive last, so a wrong argument is
// reported before a missing --port. The list passed to takeCommandOptions() decides which options
// a command knows; --verify after "read" is an unknown argument.
void checkArguments(CliOptions& options) {
    const QString& command = options.command;
    const auto format = QStringLiteral("--format");
    if (command == QLatin1String("ports"))
        checkCount(options, 0, 0);
    else if (command == QLatin1String("objects") || command == QLatin1String("alarms"))
        takeCommandOptions(options, {format});
    else if (command == QLatin1String("alarm"))
        checkCount(options, 0, 0);
    else if (command == QLatin1String("read")) {
        takeCommandOptions(options, {QStringLiteral("--units"), QStringLiteral("--hex"), format});
        // At least one key and no upper limit. The call comes second so that "read --hex" without
        // a key fails as a missing argument.
        checkCount(options, 1, std::numeric_limits<qsizetype>::max());
    } else if (command == QLatin1String("write")) {
        takeCommandOptions(options, {QStringLiteral("--verify")});
        parseWrite(options);
    } else if (command == QLatin1String("watch")) {
        takeCommandOptions(options, {QStringLiteral("--count"), QStringLiteral("--units"),
                                     QStringLiteral("--hex"), format, QStringLiteral("--record")});
        // The limit concerns only a recorded watch; without --record any number of keys is
        // accepted. Options are already gone from the list, so its size is the number of keys.
        if (!options.record.isEmpty() && options.arguments.size() > 4)
            throw UsageError(
                QStringLiteral("watch: --record takes at most four keys, one per channel"),
                command);
    } else if (command == QLatin1String("verify"))
        checkCount(options, 1, 1);
    else if (command == QLatin1String("command")) {
        checkCount(options, 1, 1);
        // The count check before it guarantees that there is a first argument. An unknown name is
        // refused here, before a connection is needed.
        if (!driveCommandNames().contains(options.arguments.first()))
            throw UsageError(
                QStringLiteral("command: unknown drive command \"%1\"").arg(options.arguments[0]),
                command);
    } else if (command == QLatin1String("export")) {
        takeCommandOptions(options, {QStringLiteral("--allow-skip")});
        // Exactly two file names, the list to read and the file to save, told apart by their order
        // alone.
        checkCount(options, 2, 2);
    } else if (command == QLatin1String("import")) {
        takeCommandOptions(options, {QStringLiteral("--allow-skip"), QStringLiteral("--verify")});
        checkCount(options, 1, 1);
    } else if (command == QLatin1String("flash"))
        checkCount(options, 1, 1);
    else if (command == QLatin1String("scan")) {
        takeCommandOptions(
            options, {QStringLiteral("--ids"), QStringLiteral("--port"), QStringLiteral("--baud")});
        checkCount(options, 0, 0);
        // Has to be refused here: needsDrive() is false for scan, so the function returns before
        // the general test of --port against --simulator.
        if (options.simulator)
            throw UsageError(QStringLiteral("scan looks for drives on a serial port; the "
                                            "simulator is none"),
                             command);
    }

    // Commands that open no drive connection through the global options end here and need neither
    // --port nor --simulator. For scan a missing port is valid and means every port.
    if (!options.needsDrive())
        return;
    if (!options.port.isEmpty() && options.simulator)
        throw UsageError(QStringLiteral("give either --port or --simulator, not both"), command);
    // Both options together were refused just above, so an empty port means that either nothing or
    // only --simulator was given. One message covers the two cases.
    if (command == QLatin1String("flash")) {
        if (options.port.isEmpty())
            throw UsageError(QStringLiteral("flash needs --port: the simulator has no bootloader"),
                             command);
    } else if (options.port.isEmpty() && !options.simulator) {
        throw UsageError(
            QStringLiteral("%1 needs a drive: give --port NAME or --simulator").arg(command),
            command);
    }
}

} // namespace

// The base class is built before the members, so the text for what() is copied from the message
// before it is moved into m_message. The message is kept as a QString as well, so that it need not
// be converted back.
UsageError::UsageError(QString message, QString command)
    : std::runtime_error(message.toStdString()), m_message(std::move(message)),
      m_command(std::move(command)) {}

// Names the exceptions, so a new command counts as needing a drive until it is added here. The
// command is empty when only --help or --version was given.
bool CliOptions::needsDrive() const {
    return !command.isEmpty() && command != QLatin1String("ports") &&
           command != QLatin1String("objects") && command != QLatin1String("alarms") &&
           command != QLatin1String("scan");
}

// The exact words "command" accepts, compared with letter case. The table's entry for "command"
// lists them again as help text, so the two must be changed together.
QStringList driveCommandNames() {
    return {QStringLiteral("save"),         QStringLiteral("save-motor"),
            QStringLiteral("save-control"), QStringLiteral("init-control"),
            QStringLiteral("reboot"),       QStringLiteral("reset-fault"),
            QStringLiteral("disable")};
}

// Works in two stages: global options first, then the command with everything after it. An option
// given twice keeps its last value. The result is either fully checked or has help or version set,
// in which case the command's arguments were not checked and must not be acted on.
CliOptions parseCommandLine(const QStringList& arguments) {
    CliOptions options;
    // Declared outside the loop because its final value marks the command word, or the end of the
    // list when there is none.
    qsizetype i = 0;
    for (; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // Help does not end the loop, so in "--help read" the command is still found and its own
        // help can be shown. An invalid global option on the same line still throws.
        if (isHelp(word)) {
            options.help = true;
            continue;
        }
        if (word == QLatin1String("--version")) {
            options.version = true;
            continue;
        }
        // The first word without a leading dash is the command. A word such as "-x" goes on as an
        // option and is refused as unknown.
        if (!word.startsWith(QLatin1Char('-')))
            break;
        auto [name, inlineValue] = splitOption(word);
        if (name == QLatin1String("--simulator") || name == QLatin1String("--verbose")) {
            if (inlineValue)
                throw UsageError(QStringLiteral("%1 takes no value").arg(name));
            (name == QLatin1String("--simulator") ? options.simulator : options.verbose) = true;
            continue;
        }
        static const QStringList withValue = {
            QStringLiteral("--port"),    QStringLiteral("--baud"),    QStringLiteral("--id"),
            QStringLiteral("--product"), QStringLiteral("--catalog"), QStringLiteral("--lang")};
        // Comes before a value is fetched, so a mistyped option at the end of the line is named as
        // unknown and not reported as lacking a value.
        if (!withValue.contains(name))
            throw UsageError(QStringLiteral("unknown option \"%1\"").arg(word));
        QString value;
        if (inlineValue)
            value = *inlineValue;
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            throw UsageError(QStringLiteral("%1 needs a value").arg(name));
        // Catches "--port=" and an empty quoted word. Without it an empty port would look the same
        // as no port at all in the later checks.
        if (value.isEmpty())
            throw UsageError(QStringLiteral("%1 needs a value").arg(name));
        if (name == QLatin1String("--port"))
            options.port = value;
        else if (name == QLatin1String("--baud")) {
            // The command is passed as empty because it has not been read yet, so the error
            // belongs to the program as a whole. The upper limit keeps the rate within an int.
            options.baud = integerOption(name, value, {}, 1, std::numeric_limits<int>::max());
            options.baudGiven = true;
        } else if (name == QLatin1String("--id"))
            options.nodeId = integerOption(name, value, {}, 0, 255);
        else if (name == QLatin1String("--product"))
            options.product = value;
        else if (name == QLatin1String("--lang")) {
            if (value != QLatin1String("en") && value != QLatin1String("ko"))
                throw UsageError(QStringLiteral("--lang needs en or ko, not \"%1\"").arg(value));
            // Assigned for both languages, so a later "--lang en" undoes an earlier "--lang ko".
            options.korean = value == QLatin1String("ko");
        } else
            options.catalog = value;
    }
    // Every word was an option or its value. That is enough for --help and --version, while
    // options alone give the program nothing to do; an empty command line ends here too.
    if (i == arguments.size()) {
        if (options.help || options.version)
            return options;
        throw UsageError(QStringLiteral("no command given"));
    }

    options.command = arguments[i];
    // Checked before help is considered, so "--help nosuch" is reported as an unknown command.
    if (!findCommand(options.command))
        throw UsageError(QStringLiteral("unknown command \"%1\"").arg(options.command));
    options.arguments = arguments.mid(i + 1);
    // Help wins over everything else on its line, so that "read --help" never
    // needs a drive or well-formed arguments.
    for (const QString& word : std::as_const(options.arguments)) {
        // Looks at every word whatever its role, so even "watch --record -h" asks for help and not
        // for a file named "-h".
        if (isHelp(word))
            options.help = true;
    }
    if (options.help) {
        // These words have not been checked, and help needs only the command's name.
        options.arguments.clear();
        return options;
    }
    // Like help, --version before a command returns ahead of the checks, so missing arguments or a
    // missing drive do not matter.
    if (options.version)
        return options;
    // Must stay behind the two returns above, because it throws for missing arguments and for a
    // missing --port or --simulator.
    checkArguments(options);
    return options;
}

// Gives one line for a known command and the program's whole usage for any other text.
// programHelp() relies on the second case by passing no command.
QString usageText(const QString& command) {
    if (const CommandInfo* info = findCommand(command)) {
        QString line = QStringLiteral("Usage: molvane-cli ");
        // Each group shows only the global options that matter to it: flash has no --simulator,
        // and ports has none at all. For read the line becomes "Usage: molvane-cli [--port NAME |
        // --simulator] [options] read" and then its synopsis.
        if (command == QLatin1String("flash"))
            line += QStringLiteral("--port NAME [--baud N] ");
        else if (command == QLatin1String("scan"))
            line += QStringLiteral("[--catalog FILE] [--product KIND] ");
        else if (command == QLatin1String("objects") || command == QLatin1String("alarms"))
            line += QStringLiteral("[--catalog FILE] [--product KIND] [--lang en|ko] ");
        else if (command != QLatin1String("ports"))
            line += QStringLiteral("[--port NAME | --simulator] [options] ");
        line += QLatin1String(info->name);
        // Leaves out the separating space when there is no synopsis, so the line for ports or
        // alarm does not end in a blank.
        if (*info->synopsis)
            line += QLatin1Char(' ') + QLatin1String(info->synopsis);
        return line + QLatin1Char('\n');
    }
    return QStringLiteral(
        "Usage: molvane-cli ports\n"
        "       molvane-cli [--catalog FILE] [--product KIND] [--lang en|ko] objects|alarms ...\n"
        "       molvane-cli [--port NAME | --simulator] [--baud N] [--id N] [--product KIND]\n"
        "                   [--catalog FILE] [--lang en|ko] [--verbose] COMMAND ...\n"
        "       molvane-cli [COMMAND] --help\n"
        "       molvane-cli --version\n");
}

QString programHelp() {
    QString text =
        usageText() + QStringLiteral("\nReads, writes and watches a motor drive from a terminal or "
                                     "a script, with the\nworkbench's own operations and files.\n\n"
                                     "Commands:\n");
    for (const CommandInfo& info : kCommands) {
        // Up to 33 characters the head shares a line with its summary and is padded on the right;
        // "alarm" gets 28 spaces. The head for export has 44, so its summary moves to the next
        // line behind 33 spaces. Either way the summary starts after 37 columns: 2 of indent, 33
        // of head and 2 of gap. A change of the width has to be made in all three places.
        const QString head =
            QLatin1String(info.name) +
            (*info.synopsis ? QLatin1Char(' ') + QLatin1String(info.synopsis) : QString());
        // A long synopsis gets its summary on the next line, in the same column.
        if (head.size() > 33)
            text += QStringLiteral("  %1\n  %2  %3\n")
                        .arg(head, QString(33, QLatin1Char(' ')), QLatin1String(info.summary));
        else
            text += QStringLiteral("  %1  %2\n").arg(head, -33).arg(QLatin1String(info.summary));
    }
    text += QLatin1Char('\n') + QLatin1String(kGlobalOptions) + QLatin1Char('\n') +
            QLatin1String(kExitStatus);
    return text;
}

// Puts together the usage line, the details, the global options and the exit status, with a blank
// line between the parts because each part ends in its own line break. An unknown or empty name
// falls back to the general help and does not fail.
QString commandHelp(const QString& command) {
    const CommandInfo* info = findCommand(command);
    if (!info)
        return programHelp();
    QString text = usageText(command) + QLatin1Char('\n') + QLatin1String(info->details);
    // The command ports only lists what this machine has, so the global options would be of no use
    // in its help.
    if (command != QLatin1String("ports"))
        text += QLatin1Char('\n') + QLatin1String(kGlobalOptions);
    return text + QLatin1Char('\n') + QLatin1String(kExitStatus);
}
