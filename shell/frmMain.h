/*
 * Declares the main window, which keeps a reference to the application to reach its settings.
 */
#pragma once
#include "platform/window/Form.h"

namespace qb {

class QuillbrookApp;

class frmMain : public Form {
    Q_OBJECT
public:
    explicit frmMain(QuillbrookApp& app, QWidget* parent = nullptr);
    void Load();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QuillbrookApp& m_app;
};

} // namespace qb
