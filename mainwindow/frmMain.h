#pragma once
// The main window: a drive list and a folder list whose every change of folder fills the
// thumbnail window, the ten most recent stationery names, About and Exit, and two links to
// the maker's site, which turn red under the pointer. A 200 ms timer
// keeps the thumbnail window docked against its right edge.
#include "grid/frmScroll.h"
#include "platform/window/Form.h"
#include <QPointer>
#include <array>
#include <cstdint>

class QLabel;

namespace qb {

class ButtonEx;
class DriveList;
class FolderList;
class FormLabel;
class FormTimer;
class QuillbrookApp;

class frmMain : public Form {
    Q_OBJECT
public:
    explicit frmMain(QuillbrookApp& app, QWidget* parent = nullptr);
    ~frmMain() override;

    void Load();
    // The ten recent stationery names of the current identity into Label1(0) to Label1(9).
    void SetList();
    // The docking step of Timer1: passes on to the thumbnail window only the coordinate of
    // this window that changed since it last did.
    void Timer1_Timer();

    // The thumbnail window, created (hidden) when it does not exist.
    frmScroll* scrollForm();
    // The thumbnail window if it exists, without creating it.
    frmScroll* existingScrollForm() const { return m_scroll.data(); }

    QString StatPath() const { return m_statPath; }
    DriveList* Drive1() const { return m_drive1; }
    FolderList* Dir1() const { return m_dir1; }
    FormLabel* Label1(int i) const { return m_label1.at(std::size_t(i)); }
    FormLabel* Label2() const { return m_label2; }
    FormTimer* Timer1() const { return m_timer1; }
    ButtonEx* bAbout() const { return m_bAbout; }
    ButtonEx* bExit() const { return m_bExit; }
    FormLabel* lblWebLink() const { return m_lblWebLink; }
    FormLabel* lblWebHelp() const { return m_lblWebHelp; }
    // Says that no prefix with Outlook Express was found and how to name one; null when one was.
    QLabel* lblNoPrefix() const { return m_lblNoPrefix; }

    // "Quillbrook v. 2.0.5" for version 2.0.0.5: Major, Minor and Revision.
    static QString captionFor(int major, int minor, int revision);

protected:
    void closeEvent(QCloseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void Drive1_Change();
    void Dir1_Change();
    void bAbout_Click();
    void bExit_Click();
    void createWebLinks();
    void showNoPrefixNotice();

    QuillbrookApp& m_app;
    QPointer<frmScroll> m_scroll;
    QString m_statPath;
    std::int32_t m_dockedLeft = 0;
    std::int32_t m_dockedTop = 0;

    FormTimer* m_timer1;
    DriveList* m_drive1;
    FolderList* m_dir1;
    FormLabel* m_label2;
    std::array<FormLabel*, 10> m_label1{};
    ButtonEx* m_bAbout;
    ButtonEx* m_bExit;
    FormLabel* m_lblWebHelp;
    FormLabel* m_lblWebLink;
    QLabel* m_lblNoPrefix = nullptr;
};

} // namespace qb
