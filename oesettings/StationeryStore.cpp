/*
 * Reads and changes the Outlook Express stationery settings of the current identity through a
 * Registry. The identity is taken from Last User ID. Its version key is the first of versionTexts
 * whose Mail key already holds a Wide Stationery Name, and without one, reads return nothing and
 * an apply writes nothing. ApplyStationery checks the names, then writes the Mail values and
 * shifts both recent lists inside one RegistryBatch. It judges success only by batchOutcome, then
 * reports through the callbacks set on the store and beeps through ShellServices.
 */
#include "oesettings/StationeryStore.h"
#include "oesettings/mRegistry.h"
#include "platform/filesystem/FileSystem.h"
#include "platform/shell/ShellServices.h"
#include <QCoreApplication>

namespace qb {

namespace {

const QString kIdentities = QStringLiteral("\\Identities");

// File0 holds the newest recent entry and File9 the oldest kept.
QString fileValue(int i) { return QStringLiteral("File") + QString::number(i); }

} // namespace

StationeryStore::StationeryStore(Registry& registry, ShellServices* shell) : m_registry(registry), m_shell(shell) {}

QString StationeryStore::versionRoot(const QString& id, const QString& ver)
{
    // For example, id {X} and version 5.0 give \Identities\{X}\Software\Microsoft\Outlook
    // Express\5.0.
    return QStringLiteral("\\Identities\\") + id + QStringLiteral("\\Software\\Microsoft\\Outlook Express\\") + ver;
}

QStringList StationeryStore::versionTexts()
{
    // 5.0, 5.1, ... 9.0: the 41 steps of a counter from 5 to 9 by tenths.
    QStringList out;
    // k = 13 gives 5 + 1 and 3, so "6.3". k = 40 gives "9.0".
    for (int k = 0; k <= 40; ++k)
        out << QStringLiteral("%1.%2").arg(5 + k / 10).arg(k % 10);
    return out;
}

std::optional<QString> StationeryStore::currentVersionRoot() const
{
    // An empty identity leaves an empty component in the paths, which names no key.
    const QString id = ReadRegistryValue(m_registry, Hive::CurrentUser, kIdentities, QStringLiteral("Last User ID"), QString());
    // The loop returns at the first version with a non-empty value, so a lower version wins when
    // several hold a stationery.
    for (const QString& ver : versionTexts()) {
        const QString root = versionRoot(id, ver);
        if (!ReadRegistryValue(m_registry, Hive::CurrentUser, root + QStringLiteral("\\Mail\\"),
                               QStringLiteral("Wide Stationery Name"), QString()).isEmpty())
            return root;
    }
    return std::nullopt;
}

QString StationeryStore::currentStationery() const
{
    const auto root = currentVersionRoot();
    if (!root)
        return QString();
    // This reads the value currentVersionRoot found non-empty, so for an unchanged registry the
    // result is the same path.
    return ReadRegistryValue(m_registry, Hive::CurrentUser, *root + QStringLiteral("\\Mail\\"),
                             QStringLiteral("Wide Stationery Name"), QString());
}

void StationeryStore::rotate(const QString& listKey, const QString& fileName)
{
    // The loop runs from the top down so that each value is copied before it is overwritten. File8
    // goes to File9 first, dropping the old File9, and finally File0 goes to File1. A missing
    // entry reads as empty and is copied as an empty string.
    for (int i = 8; i >= 0; --i) {
        const QString text = ReadRegistryValue(m_registry, Hive::CurrentUser, listKey, fileValue(i), QString());
        WriteRegistryValue(m_registry, Hive::CurrentUser, listKey, fileValue(i + 1), text, RegType::Sz);
    }
    WriteRegistryValue(m_registry, Hive::CurrentUser, listKey, fileValue(0), fileName, RegType::Sz);
}

void StationeryStore::write(const QString& root, const QString& fileName, const QString& fullPath)
{
    const QString mail = root + QStringLiteral("\\Mail\\");
    const auto cu = Hive::CurrentUser;
    WriteRegistryValue(m_registry, cu, mail, QStringLiteral("Stationery Name"), fileName, RegType::Binary);
    WriteRegistryValue(m_registry, cu, mail, QStringLiteral("Wide Stationery Name"), fullPath, RegType::Sz);
    WriteRegistryValue(m_registry, cu, mail, QStringLiteral("Message Send HTML"), QStringLiteral("1"), RegType::Dword);
    WriteRegistryValue(m_registry, cu, mail, QStringLiteral("Send Pictures With Document"), QStringLiteral("1"), RegType::Dword);
    WriteRegistryValue(m_registry, cu, mail, QStringLiteral("Compose Use Stationery"), QStringLiteral("1"), RegType::Dword);
    // Both lists get the bare file name, not the path. recentCaptions reads only the first list.
    rotate(root + QStringLiteral("\\Recent Stationery List\\"), fileName);
    rotate(root + QStringLiteral("\\Recent Stationery Wide List\\"), fileName);
}

// The mail program reads the names through the ANSI functions: a character the prefix's
// code page cannot hold would reach it as '?', naming a file that does not exist.
QString StationeryStore::unstorable(const QString& fileName, const QString& fullPath) const
{
    const CodePage& cp = m_registry.codePage();
    // The full path is checked first, and it normally ends with the file name. A bad character in
    // the name is therefore reported against the path.
    for (const QString& text : {fullPath, fileName}) {
        const std::u16string missing = cp.unencodable({reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())});
        if (missing.empty())
            continue;
        return QStringLiteral("Nothing was written: %1 holds characters that the prefix's ANSI code page (%2) cannot store: %3.")
            .arg(text).arg(cp.number()).arg(QString::fromStdString(CodePage::describe(missing)));
    }
    return {};
}

QString StationeryStore::unopenable(const QString& fileName, const QString& fullPath)
{
    // Characters below U+0020 are shown as code points, so 0x1b becomes U+001B. Written raw, they
    // would not be visible in the message.
    const auto listed = [](const QString& characters) {
        QStringList out;
        for (const QChar c : characters)
            out << (c.unicode() < 0x20 ? QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper()
                                       : QString(c));
        return out.join(QLatin1Char(' '));
    };
    if (const QString found = nonWindowsCharacters(fileName); !found.isEmpty())
        return QCoreApplication::translate("StationeryStore",
                                           "Nothing was written: the file name %1 holds %2, which no Windows file name "
                                           "can hold. Outlook Express would open another file or none (it reads a "
                                           "backslash as a folder separator). Rename the file to use it as stationery.")
            .arg(fileName, listed(found));
    // The folders, as the folder list gives them (drive, colon, backslash first).
    QString folders = fullPath.endsWith(fileName) ? fullPath.chopped(fileName.size()) : fullPath;
    if (folders.size() >= 3 && folders.at(1) == QLatin1Char(':'))
        folders = folders.mid(3);
    // Empty parts from doubled or trailing backslashes are skipped. The first folder with a bad
    // character decides the message.
    for (const QString& folder : folders.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (const QString found = nonWindowsCharacters(folder); !found.isEmpty())
            return QCoreApplication::translate("StationeryStore",
                                               "Nothing was written: the folder name %1 holds %2, which no Windows "
                                               "folder name can hold, so Outlook Express could not open %3. Rename "
                                               "the folder to use its files as stationery.")
                .arg(folder, listed(found), fileName);
    }
    return {};
}

// Outlook Express makes the settings that an apply changes only once a stationery has been
// chosen in it; until then there is nothing to change, and nothing is created.
QString StationeryStore::noVersionText() const
{
    // An empty Last User ID means there is no identity at all. Otherwise the identity exists, but
    // none of its versions holds a stationery yet.
    const QString id = ReadRegistryValue(m_registry, Hive::CurrentUser, kIdentities, QStringLiteral("Last User ID"), QString());
    if (id.isEmpty())
        return QStringLiteral("Nothing was written: this prefix holds no Outlook Express identity. Start Outlook "
                              "Express in it once, and choose any stationery there (in a new message, Format, "
                              "Apply Stationery); from then on Quillbrook can change it. If Outlook Express is in "
                              "another Wine prefix, start Quillbrook with --prefix and that prefix's folder.");
    return QStringLiteral("Nothing was written: Outlook Express has never had a stationery chosen for the current "
                          "identity, so it has no stationery setting for Quillbrook to change. Choose any "
                          "stationery once in Outlook Express (in a new message, Format, Apply Stationery); from "
                          "then on Quillbrook can change it.");
}

bool StationeryStore::ApplyStationery(const QString& fileName, const QString& fullPath)
{
    {
        // One apply is one change of the registry file: it is saved once, at the end, or
        // not at all.
        RegistryBatch batch(m_registry);
        const auto root = currentVersionRoot();
        if (!root) {
            // A registry out of reach hides the current version too: that is worth telling.
            if (const BatchOutcome outcome = m_registry.batchOutcome(); !outcome.ok()) {
                if (m_reportFailure)
                    m_reportFailure(QString::fromStdString(outcome.reason));
            } else if (m_reportNoVersion) {
                m_reportNoVersion(noVersionText());
            }
            // With no version root, nothing was written and neither name check runs.
            return false;
        }
        // The Windows-name check comes first, so a name no Windows file can hold is reported as
        // such even when the code page also cannot store it. Either failure abandons the batch
        // with its RegError and message, so nothing of the apply is written.
        if (const QString why = unopenable(fileName, fullPath); !why.isEmpty()) {
            m_registry.abandonBatch(RegError::InvalidName, why.toStdString());
        } else if (const QString why = unstorable(fileName, fullPath); !why.isEmpty()) {
            m_registry.abandonBatch(RegError::NoTranslation, why.toStdString());
        } else {
            write(*root, fileName, fullPath);
        }
    }
    // The writes' own statuses are not looked at; whether the batch as a whole reached the
    // registry is.
    if (const BatchOutcome outcome = m_registry.batchOutcome(); !outcome.ok()) {
        if (m_reportFailure)
            m_reportFailure(QString::fromStdString(outcome.reason));
        return false;
    }
    // Only a successful apply refreshes the labels and beeps. Each callback and the shell are
    // skipped when unset.
    if (m_setList)
        m_setList();
    if (m_shell)
        m_shell->beep();
    return true;
}

std::optional<QStringList> StationeryStore::recentCaptions() const
{
    const auto root = currentVersionRoot();
    if (!root)
        return std::nullopt;
    const QString listKey = *root + QStringLiteral("\\Recent Stationery List\\");
    QStringList captions;
    // There are always ten captions, numbered from 1 after the list's index 0 to 9.
    for (int i = 0; i < 10; ++i) {
        const QString t = QString::number(i + 1) + QStringLiteral(". ")
                          + ReadRegistryValue(m_registry, Hive::CurrentUser, listKey, fileValue(i), QString());
        // The cut is at the last dot, so File0 Garden.htm gives "1. Garden".
        captions << t.left(t.lastIndexOf(QLatin1Char('.')));
    }
    return captions;
}

QString StationeryStore::GetStationeryFolder() const
{
    // Unlike the other settings, this is read from the local-machine hive. The given folder is the
    // value used when none is read.
    return ReadRegistryValue(m_registry, Hive::LocalMachine, QStringLiteral("\\Software\\Microsoft\\Shared Tools\\Stationery"),
                             QStringLiteral("Stationery Folder"),
                             QStringLiteral("C:\\Program Files\\Common Files\\Microsoft Shared\\"));
}

} // namespace qb
