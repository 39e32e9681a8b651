// Any argument list (the input split at NUL bytes) either reads as options
// that hold together or is refused with a UsageError naming no command or a
// real one; nothing else escapes the parser, and the help and usage texts of
// whatever command it read can be built.
#include "cli/cli_options.h"
#include "fuzz_support.h"

#include <limits>

namespace {

// Serves two checks: the command the parser accepts and the command a UsageError names. A command
// the parser learns must be added here too, or the first input that uses it aborts the run.
const QStringList kCommands = {
    QStringLiteral("ports"),  QStringLiteral("objects"), QStringLiteral("alarms"),
    QStringLiteral("read"),   QStringLiteral("write"),   QStringLiteral("watch"),
    QStringLiteral("alarm"),  QStringLiteral("command"), QStringLiteral("export"),
    QStringLiteral("import"), QStringLiteral("verify"),  QStringLiteral("flash")};

// Runs from the general rules to those of one command. The early returns matter: a bare help or
// version request has no command to judge, and the later checks assume one that is really to be
// run.
void checkOptions(const CliOptions& options) {
    fuzzCheck(options.nodeId >= 0 && options.nodeId <= 255, "drive ID range");
    fuzzCheck(options.baud >= 1 && options.baud <= std::numeric_limits<int>::max(), "baud range");
    fuzzCheck(!options.product.isEmpty(), "empty product");
    if (options.command.isEmpty()) {
        fuzzCheck(options.help || options.version, "no command, no help and no version");
        return;
    }
    fuzzCheck(kCommands.contains(options.command), "unknown command accepted");
    // Must leave before the per-command rules: write with help carries no arguments and so no
    // pairs, which "write without pairs" would reject.
    if (options.help) {
        fuzzCheck(options.arguments.isEmpty(), "arguments kept with help");
        return;
    }
    if (options.version)
        return;
    const QString& command = options.command;
    fuzzCheck(!options.count || (command == u"watch" && *options.count >= 1), "count");
    // Each write takes two arguments, so three writes need six. With the next check, a write
    // command has at least one pair and no odd argument left over.
    fuzzCheck(options.writes.isEmpty() ||
                  (command == u"write" && options.writes.size() * 2 == options.arguments.size()),
              "write pairs");
    fuzzCheck(command != u"write" || !options.writes.isEmpty(), "write without pairs");
    fuzzCheck(!options.allowSkip || command == u"import" || command == u"export", "allow-skip");
    fuzzCheck(!(options.units && options.hex), "units and hex");
    fuzzCheck(!(options.units || options.hex) || command == u"read" || command == u"watch",
              "units or hex");
    fuzzCheck(options.format == OutputFormat::text || command == u"read" || command == u"watch" ||
                  command == u"objects" || command == u"alarms",
              "format");
    fuzzCheck(options.record.isEmpty() || (command == u"watch" && options.arguments.size() <= 4),
              "record");
    fuzzCheck(!options.verify || command == u"write" || command == u"import", "verify");
    static const QStringList withOptions = {"read",   "write",  "watch", "objects",
                                            "alarms", "import", "export"};
    if (withOptions.contains(command)) {
        for (const QString& word : options.arguments)
            fuzzCheck(!word.startsWith(u"--"), "option left among the arguments");
    }
    if (options.needsDrive()) {
        // Equality here means exactly one of the two: an empty port needs the simulator, a named
        // port forbids it. Both together fail, and so does neither.
        fuzzCheck(options.port.isEmpty() == options.simulator, "one drive, port or simulator");
        fuzzCheck(command != u"flash" || (!options.port.isEmpty() && !options.simulator),
                  "flash needs a port");
    }
    // Least and most arguments, both inclusive. Commands missing from the table, such as read and
    // watch, get no bound from it.
    const QHash<QString, std::pair<qsizetype, qsizetype>> counts = {
        {QStringLiteral("ports"), {0, 0}},  {QStringLiteral("command"), {1, 1}},
        {QStringLiteral("export"), {2, 2}}, {QStringLiteral("import"), {1, 1}},
        {QStringLiteral("flash"), {1, 1}},  {QStringLiteral("alarm"), {0, 0}},
        {QStringLiteral("verify"), {1, 1}}};
    if (const auto range = counts.find(command); range != counts.end())
        fuzzCheck(options.arguments.size() >= range->first &&
                      options.arguments.size() <= range->second,
                  "argument count");
    // Relies on the count check above: it has already established exactly one argument, so first()
    // has an element to return.
    if (command == u"command")
        fuzzCheck(driveCommandNames().contains(options.arguments.first()), "drive command");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    QStringList arguments;
    // Splitting an empty array yields one empty word, so without this test the empty argument list
    // would never be tried. Adjacent NULs still give empty arguments.
    if (!bytes.isEmpty()) {
        for (const QByteArray& word : bytes.split('\0'))
            arguments.append(QString::fromUtf8(word));
    }
    // A failed check aborts instead of throwing, so the handler below can't swallow it. An
    // exception other than UsageError leaves the function and ends the process.
    try {
        const CliOptions options = parseCommandLine(arguments);
        checkOptions(options);
        fuzzCheck(!commandHelp(options.command).isEmpty(), "help text");
        fuzzCheck(!usageText(options.command).isEmpty(), "usage text");
    } catch (const UsageError& error) {
        fuzzCheck(!error.message().isEmpty(), "empty usage message");
        fuzzCheck(error.command().isEmpty() || kCommands.contains(error.command()),
                  "usage of an unknown command");
    }
    return 0;
}
