#pragma once

// Small helpers the tests share: a fixture file's text, and the text the user
// would see for whatever an action fails with.

#include "core/errors.h"
#include "core/text_file.h"
#include "support/await.h"

#include <QFile>
#include <QString>

#include <functional>

// A file under tests/fixtures, decoded as the readers decode files.
inline QString fixtureText(const QString& relativePath) {
    QFile file(QStringLiteral(MOLVANE_TEST_FIXTURES "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relativePath));
    return textfile::decodeUtf8(file.readAll());
}

// The user's text of what the action throws; empty when it succeeds.
inline QString failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QString();
}

// The same for a task, run to its end.
template <typename T> QString failureOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QString();
}
