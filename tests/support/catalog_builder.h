#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Small product catalogs for tests, written the way the shipped file is.
class CatalogBuilder {
public:
    // Adds an object to a product; `key` is the six-digit object key.
    CatalogBuilder& object(const QString& product, const QString& key, const QString& type,
                           const QString& access, const QString& name = QString(),
                           const QString& unitFormula = QString()) {
        QJsonObject record{{"index", key.left(4)},
                           {"subIndex", key.right(2)},
                           {"type", type},
                           {"access", access},
                           {"name", name.isEmpty() ? QStringLiteral("Object ") + key : name}};
        if (!unitFormula.isEmpty())
            record.insert("unitFormula", unitFormula);
        return this->record(product, record);
    }

    // Adds a raw object record (for malformed ones).
    CatalogBuilder& record(const QString& product, const QJsonValue& record) {
        QJsonObject entry = m_products.value(product).toObject();
        QJsonArray objects = entry.value("objects").toArray();
        objects.append(record);
        entry.insert("objects", objects);
        m_products.insert(product, entry);
        return *this;
    }

    // Sets another member of a product record ("io", "groups", ...).
    CatalogBuilder& member(const QString& product, const QString& name, const QJsonValue& value) {
        QJsonObject entry = m_products.value(product).toObject();
        entry.insert(name, value);
        m_products.insert(product, entry);
        return *this;
    }

    CatalogBuilder& modes(const QString& product, const QStringList& modes) {
        QJsonObject en;
        for (const QString& m : modes)
            en.insert(m, QStringLiteral("Mode ") + m);
        return member(product, "operationModes", QJsonObject{{"en", en}});
    }

    // `count` plain read-write 32-bit objects 0x2000/00, 0x2001/00, ...
    CatalogBuilder& filler(const QString& product, int count) {
        for (int i = 0; i < count; ++i)
            object(product, QStringLiteral("%1").arg(0x200000 + i * 0x100, 6, 16).toUpper(),
                   "Unsigned32", "RW");
        return *this;
    }

    QString text() const {
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{"products", m_products}}).toJson(QJsonDocument::Compact));
    }

private:
    QJsonObject m_products;
};
