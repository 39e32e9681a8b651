// `scan`: looks for drives on one serial port, or on every one.
#include "cli/cli_runner.h"

#include "cli/cli_runner_parts.h"
#include "core/errors.h"
#include "drive/drive_scanner.h"
#include "link/serial_transport.h"

#include <algorithm>

using namespace cli;

namespace {

// Nobody answered anywhere: the run fails, and its last line says what to
// check rather than the kind of error.
class NothingAnswered : public MolvaneError {
public:
    using MolvaneError::MolvaneError;
    QString displayText() const override { return message(); }
};

// The dash keeps a value that was not obtained apart from a real zero, which shows as 0x00000000.
QString hexOrDash(const std::optional<quint32>& value) {
    if (!value)
        return QStringLiteral("—");
    return QStringLiteral("0x") + QString::number(*value, 16).rightJustified(8, u'0').toUpper();
}

// The last five texts go through one arg() call, which fills %4 to %8 in a single pass; a percent
// sequence inside a device name is therefore not taken for a placeholder.
QString driveLine(const QString& port, const FoundDrive& drive) {
    QString line =
        QStringLiteral("%1: ID %2 at %3 baud, device type %4, product code %5, "
                       "revision %6, device name %7, software version %8")
            .arg(port)
            .arg(drive.id)
            .arg(drive.baudRate)
            .arg(hexOrDash(drive.deviceType), hexOrDash(drive.productCode),
                 hexOrDash(drive.revision), drive.deviceName.value_or(QStringLiteral("—")),
                 drive.softwareVersion.value_or(QStringLiteral("—")));
    // A drive that replied with an abort code is still listed, with the code added to its line.
    if (drive.abortCode)
        line += QStringLiteral(", answered with abort 0x%1")
                    .arg(*drive.abortCode, 8, 16, QLatin1Char('0'));
    return line;
}

// What was tried, for a port where nobody answered.
QString searched(const CliOptions& options) {
    const QString ids =
        options.scanFirstId == options.scanLastId
            ? QStringLiteral("ID %1").arg(options.scanFirstId)
            : QStringLiteral("IDs %1-%2").arg(options.scanFirstId).arg(options.scanLastId);
    // Follows the same baudGiven test that fills the request in _scan(), so the two must change
    // together. The other branch takes the first and last of driveBaudRates(), which must not be
    // empty.
    if (options.baudGiven)
        return QStringLiteral("%1 at %2 baud").arg(ids).arg(options.baud);
    return QStringLiteral("%1 at every baud rate from %2 to %3")
        .arg(ids)
        .arg(driveBaudRates().first())
        .arg(driveBaudRates().last());
}

// The bar redrawn in place on a terminal: how many of the IDs were asked,
// and at which rate the search is.
QString scanProgressLine(int done, int total, int baudRate, int width = 30) {
    // A total of 0 gives an empty bar instead of a division by zero, and the clamp keeps both
    // repeat counts from going negative. With 50 of 200 at width 30, the fraction is 0.25: 7
    // marks, 23 dashes and 25%.
    const double fraction = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    const int filled = int(fraction * width);
    // The carriage return starts over on the same line, and the closing escape sequence erases
    // what a longer previous line left behind.
    return QStringLiteral("\r[%1%2] %3%  %4/%5 IDs asked, now at %6 baud\x1b[K")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('-')))
        .arg(int(fraction * 100), 3)
        .arg(done)
        .arg(total)
        .arg(baudRate);
}

} // namespace

// Searches the ports one after another, with a new scanner for each. Drive lines go to the output
// stream; progress, summaries and skipped ports go to the error stream, so a script reads only
// drives.
QCoro::Task<void> CliRunner::_scan() {
    const bool everyPort = m_options.port.isEmpty();
    const QStringList ports =
        everyPort ? ZarnSerialTransport::availablePorts() : QStringList{m_options.port};
    // Only reached when no port was named, since a named port always makes a list of one.
    if (ports.isEmpty())
        throw StateError(QStringLiteral("No serial port on this machine to search; give --port "
                                        "NAME"));

    DriveScanner::Request request;
    // Without a given rate, the request keeps its own default list.
    if (m_options.baudGiven)
        request.baudRates = {int(m_options.baud)};
    request.firstId = m_options.scanFirstId;
    request.lastId = m_options.scanLastId;

    qsizetype answered = 0;
    for (const QString& port : ports) {
        request.portName = port;
        DriveScanner scanner(m_controller.access(), m_controller.linkFactory());
        bool barShown = false;
        // Connected only on a terminal, so redirected error output gets no control sequences;
        // barShown then stays false and nothing is erased later.
        if (m_errIsTerminal) {
            connect(&scanner, &DriveScanner::progress, this,
                    [this, &barShown](int done, int total, int baudRate) {
                        m_err << scanProgressLine(done, total, baudRate) << Qt::flush;
                        barShown = true;
                    });
        }
        // Each drive as soon as it is known: a script reading along need not
        // wait for the slowest baud rate.
        connect(&scanner, &DriveScanner::found, this,
                [this, &port, &barShown](const FoundDrive& drive) {
                    // Both streams may show on the same terminal, so the bar is wiped before the
                    // drive's line is written. The next progress signal draws it again below.
                    if (barShown)
                        m_err << "\r\x1b[K" << Qt::flush;
                    m_out << driveLine(port, drive) << Qt::endl;
                });

        m_scanner = &scanner;
        QList<FoundDrive> found;
        // The exception is held back so that the pointer reset and the bar's removal happen on
        // both paths before anyone acts on it.
        std::exception_ptr failure;
        try {
            found = co_await scanner.scan(request);
        } catch (...) {
            failure = std::current_exception();
        }
        // The scanner is local to this pass of the loop; a pointer left set would dangle once the
        // pass ends.
        m_scanner = nullptr;
        if (barShown)
            m_err << "\r\x1b[K" << Qt::flush;
        // Tested before the failure and the result, so an aborted search is neither reported as a
        // port problem nor followed by the next port.
        if (m_aborted)
            throw StateError(QStringLiteral("Interrupted"));

        if (failure) {
            // One port that cannot be searched does not keep the others from it.
            const QString reason = reasonText(failure);
            // Avoids naming the port twice when the reason already contains it.
            const QString text =
                reason.contains(port) ? reason : QStringLiteral("%1: %2").arg(port, reason);
            // With a single named port there is nothing left to try, so its failure ends the
            // command.
            if (!everyPort)
                throw SerialError(0, QStringLiteral("Could not search ") + text);
            m_err << "Could not search " << text << Qt::endl;
            continue;
        }
        answered += found.size();
        if (found.isEmpty())
            m_err << "No drive answered on " << port << " (" << searched(m_options) << ")"
                  << Qt::endl;
        else
            m_err << "scan: " << counted(found.size(), "drive", "drives") << " answered on " << port
                  << Qt::endl;
    }
    // One drive on any port makes the scan succeed, even if other ports failed. Ports that could
    // not be searched add nothing, so this is also reached when all of them failed.
    if (answered == 0)
        throw NothingAnswered(QStringLiteral(
            "Check the cable, the drive's power, and that it runs at a baud rate searched."));
}
