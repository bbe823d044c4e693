#pragma once
// The stored controls of one window: a text file with one section per control instance,
// each holding that instance's property entries in the order they were written.
//
//   ; comment
//   [bExit]
//   _extentx = 1455
//   caption = "Exit"
//   font = font("MS Sans Serif", 8.25, 400, 0, 0, 0, 0)
//   skinup = picture("../skins/SkinUp.bmp")
//
// Values are Longs, texts in double quotes (backslash escapes \" \\ \n \t), pictures as
// references to image files relative to the form file (picture() is an empty picture), and
// fonts as their seven fields: face, points, weight, italic, underline, strikethrough,
// character set. Instance and entry names are matched without regard to case.
#include "platform/forms/PropertyBag.h"
#include <QList>
#include <QString>
#include <optional>

namespace qb {

class FormFile {
public:
    struct Instance {
        QString name;
        PropertyBag bag;
    };

    // Reads a form file (a path on disk or a Qt resource). Null with `error` set when the
    // file cannot be read or a line is malformed. A picture file that cannot be read loads
    // as an absent picture and is named in warnings().
    static std::optional<FormFile> load(const QString& path, QString* error = nullptr);
    // Writes the file. Pictures not read from a file on disk are written as BMP files beside
    // it and referenced from it.
    bool save(const QString& path, QString* error = nullptr) const;

    const PropertyBag* instance(const QString& name) const;
    // Replaces the instance of that name, or adds it at the end.
    void setInstance(const QString& name, const PropertyBag& bag);
    const QList<Instance>& instances() const { return m_instances; }
    const QStringList& warnings() const { return m_warnings; }

private:
    QList<Instance> m_instances;
    QStringList m_warnings;
};

} // namespace qb
