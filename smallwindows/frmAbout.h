#pragma once
// The About window: the program's title, version and purpose, a link to the maker's site,
// and a button that starts the System Information program of the Windows side.
#include "platform/window/Form.h"
#include <QString>
#include <cstdint>

namespace qb {

class ButtonEx;
class FileSystem;
class FormLabel;
class MessageBoxes;
class Registry;
class ShellServices;

class frmAbout : public Form {
    Q_OBJECT
public:
    struct Services {
        Registry& registry;
        const FileSystem& files;
        ShellServices& shell;
        MessageBoxes& messages;
        QString homePage; // the address of the link
    };

    // mainWindow gives its icon; ShowModal(mainWindow) opens the window.
    frmAbout(const Services& services, QWidget* mainWindow);

    // Starts System Information, or says that it is unavailable.
    void StartSysInfo();

    // The value valueName of the key keyName below hive as text into keyVal: a text value
    // as it is, a number as "&h" and its hexadecimal digits; keyVal keeps what it held for
    // other kinds. False, with keyVal emptied, when the key or the value cannot be read.
    static bool GetKeyValue(Registry& registry, std::uint32_t hive, const QString& keyName, const QString& valueName,
                            QString& keyVal);

    // "Version 2.0.5" for version 2.0.0.5: Major, Minor and Revision.
    static QString versionText(int major, int minor, int revision);

    FormLabel* lblCaption() const { return m_lblCaption; }
    FormLabel* lblVersion() const { return m_lblVersion; }
    FormLabel* lblDescription() const { return m_lblDescription; }
    FormLabel* lblDisclaimer() const { return m_lblDisclaimer; }
    FormLabel* lblWebLink() const { return m_lblWebLink; }
    ButtonEx* bSysInfo() const { return m_bSysInfo; }
    ButtonEx* bExit() const { return m_bExit; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void Load(QWidget* mainWindow);
    void createButtons();
    FormLabel* addLabel(const char* name, const QRectF& twipsRect, const QFont& font);

    Services m_services;
    FormLabel* m_lblCaption;
    FormLabel* m_lblVersion;
    FormLabel* m_lblDescription;
    FormLabel* m_lblDisclaimer;
    FormLabel* m_lblWebLink;
    ButtonEx* m_bSysInfo = nullptr;
    ButtonEx* m_bExit = nullptr;
};

} // namespace qb
