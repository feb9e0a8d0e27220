/*
 * Shows the main window without an owner and checks the title it starts with.
 */
#include "QVWorkspaceForm.h"

#include <QTest>

#include "QVViewsTest.h"

class TQVWorkspaceFormTest : public QObject {
  Q_OBJECT
 private slots:
  // If the window is not exposed in time, QVERIFY returns and the title goes unchecked.
  void opensWithNoWorkspace() {
    TQVWorkspaceForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QString("codeMorvane - [none]"));
  }
};
QV_VIEWS_TEST(TQVWorkspaceFormTest);

#include "QVWorkspaceForm_test.moc"
