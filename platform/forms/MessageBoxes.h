#pragma once
// Message boxes with an OK button only. Windows get them from the application object, so
// that a test can stand in for the user.
#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace qb {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows text under the title, owned by parent, and returns when the user has answered.
    virtual void show(QWidget* parent, const QString& text, const QString& title) = 0;
};

class QtMessageBoxes : public MessageBoxes {
public:
    void show(QWidget* parent, const QString& text, const QString& title) override;
    // The box that show() runs, not yet shown: wide enough for its whole title.
    static std::unique_ptr<QMessageBox> build(QWidget* parent, const QString& text, const QString& title);
};

} // namespace qb
