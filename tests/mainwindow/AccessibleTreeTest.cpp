// The accessible interfaces of the windows, read in the program itself (the AT-SPI test of
// tests/desktop reads them from outside, announcements of focus included): what a walk over
// the bus does not show well, such as access keys, disabled buttons, actions that wait for
// the caller's answer, the states of the selected miniature, and the splash that a screen
// reader passes over.
#include "controls/buttonex/ButtonEx.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "grid/StationeryModel.h"
#include "grid/GridAccessible.h"
#include "grid/frmScroll.h"
#include "mainwindow/frmMain.h"
#include "platform/forms/DriveList.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/FormLabel.h"
#include "smallwindows/frmSplash.h"
#include "tests/mainwindow/ShellTestSupport.h"
#include "tests/support/TempPrefix.h"
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;

namespace {

class AccessibleTreeTest : public ::testing::Test {
protected:
    qbtest::TempPrefix dir;
    std::unique_ptr<qbtest::TestApp> app;

    void SetUp() override
    {
        const QString root = dir.base() + QStringLiteral("/demo");
        ASSERT_TRUE(qbtest::copyDemoPrefix(root));
        app = std::make_unique<qbtest::TestApp>(root, dir.settings());
    }
    void TearDown() override
    {
        app.reset();
    }
    static QAccessibleInterface* of(QObject* o) { return QAccessible::queryAccessibleInterface(o); }
};

} // namespace

TEST_F(AccessibleTreeTest, ButtonsAreNamedPushButtonsWhosePressClicksAfterTheCallerIsAnswered)
{
    (*app)->Main();
    frmMain* m = (*app)->mainWindow();
    ButtonEx* about = m->bAbout();
    QAccessibleInterface* i = of(about);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->role(), QAccessible::Button);
    EXPECT_EQ(i->text(QAccessible::Name), QStringLiteral("About"));
    EXPECT_EQ(i->parent()->object(), m);

    // A caption with an access key: spoken without its "&", the key given as the shortcut.
    ButtonEx* exit = m->bExit();
    exit->setCaption(QStringLiteral("E&xit && go"));
    QAccessibleInterface* e = of(exit);
    EXPECT_EQ(e->text(QAccessible::Name), QStringLiteral("Exit & go"));
    QAccessibleActionInterface* act = e->actionInterface();
    ASSERT_TRUE(act);
    EXPECT_EQ(act->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_EQ(act->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
              QStringList{QKeySequence(Qt::ALT | Qt::Key_X).toString(QKeySequence::NativeText)});

    int clicks = 0;
    QObject::connect(exit, &ButtonEx::Click, [&] { ++clicks; });
    QObject::disconnect(exit, &ButtonEx::Click, m, nullptr); // the window stays open
    act->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 0) << "clicked inside the caller's request";
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000));

    // Disabled: said so, and nothing to press.
    exit->setEnabled(false);
    EXPECT_TRUE(e->state().disabled);
    EXPECT_TRUE(act->actionNames().isEmpty());
    act->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(50);
    EXPECT_EQ(clicks, 1);

    // Focused, and said so.
    m->activateWindow();
    about->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return about->hasFocus(); }, 5000));
    EXPECT_TRUE(i->state().focused);
}

TEST_F(AccessibleTreeTest, MiniaturesAreAListWhoseSelectionIsFocusedAndWhosePressApplies)
{
    (*app)->Main();
    frmScroll* s = (*app)->mainWindow()->existingScrollForm();
    ASSERT_TRUE(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->pendingThumbs() == 0 && s->thumbCount() > 3; }, 10000));

    QAccessibleInterface* window = of(s);
    QAccessibleInterface* list = gridListInterface(s);
    ASSERT_TRUE(window && list);
    EXPECT_EQ(window->child(0), list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->parent(), window);
    ASSERT_EQ(list->childCount(), s->thumbCount());
    for (int k = 1; k <= s->thumbCount(); ++k) {
        QAccessibleInterface* item = list->child(k - 1);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), s->model().name(k - 1));
        // Where its miniature is on the screen, while it has one.
        if (const WebThumbCtl* t = s->WebThumbCtl1(k)) {
            EXPECT_EQ(item->text(QAccessible::Name), t->toolTip());
            EXPECT_EQ(item->rect(), QRect(t->mapToGlobal(QPoint(0, 0)), t->size()));
        }
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(list->indexOfChild(item), k - 1);
    }
    // Neither the hidden template nor the frames are items of anything.
    for (int c = 0; c < window->childCount(); ++c)
        EXPECT_FALSE(qobject_cast<WebThumbCtl*>(window->child(c)->object()));

    // The keyboard moves the selection: the new item is the selected and focused one.
    s->activateWindow();
    s->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->hasFocus(); }, 5000));
    s->select(1, false);
    QTest::keyClick(s, Qt::Key_Right);
    ASSERT_EQ(s->selected(), 2);
    QAccessibleInterface* second = list->child(1);
    EXPECT_TRUE(second->state().selected && second->state().focused);
    EXPECT_FALSE(list->child(0)->state().selected);
    EXPECT_EQ(window->focusChild(), second);

    // The press action applies that stationery, as a click does.
    const QString name = s->model().name(2);
    QAccessibleInterface* third = list->child(2);
    third->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*app)->store().currentStationery().endsWith(QLatin1Char('\\') + name); }, 5000));
    EXPECT_EQ(s->current(), 3);
    EXPECT_EQ(third->text(QAccessible::Description), QStringLiteral("current stationery"));
}

TEST_F(AccessibleTreeTest, LabelsLinksAndTheSplash)
{
    (*app)->Main();
    frmMain* m = (*app)->mainWindow();
    for (int i = 0; i < 10; ++i) {
        QAccessibleInterface* l = of(m->Label1(i));
        EXPECT_EQ(l->role(), QAccessible::StaticText);
        EXPECT_EQ(l->text(QAccessible::Name), m->Label1(i)->Caption());
        EXPECT_EQ(l->text(QAccessible::Description), QStringLiteral("Recent stationery"));
        EXPECT_TRUE(!l->actionInterface() || l->actionInterface()->actionNames().isEmpty());
    }
    EXPECT_EQ(of(m->Drive1())->text(QAccessible::Description), QStringLiteral("Drive"));
    EXPECT_EQ(of(m->Dir1())->text(QAccessible::Name), QStringLiteral("Folder"));

    QAccessibleInterface* help = of(m->lblWebHelp());
    EXPECT_EQ(help->role(), QAccessible::Link);
    EXPECT_EQ(help->text(QAccessible::Name), QStringLiteral("Help"));
    int clicks = 0;
    QObject::connect(m->lblWebHelp(), &FormLabel::Click, [&] { ++clicks; });
    help->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000));
    EXPECT_EQ(app->shell->opened.size(), 1);

    // The splash: nothing to say, nothing inside, never showing.
    frmSplash splash;
    splash.show();
    QAccessibleInterface* sp = of(&splash);
    EXPECT_EQ(sp->childCount(), 0);
    EXPECT_TRUE(sp->state().invisible);
    EXPECT_TRUE(sp->text(QAccessible::Name).isEmpty());
}
