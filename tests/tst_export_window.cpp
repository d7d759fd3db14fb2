/*
 * Checks the OFF+ export window WINexport: its layout, the single shared instance, and what an
 * export writes. WINexport::instance() either returns the open window or builds one; existing()
 * returns it or null, and a closed window is only destroyed once deferred deletions run. The check
 * boxes set Module1::htmlsave and Module1::javasave while the save dialog is open. The export then
 * writes the OFF file, plus an HTML page and class files copied from the resources folder when
 * those boxes are ticked. Afterwards the window closes and both flags are cleared again.
 * ExportUser collects every error text, and cleanup fails a test that left one unchecked.
 */
#include <QtTest>

#include "export/module1export.h"
#include "export/winexport.h"
#include "model/module1.h"
#include "platform/resources.h"
#include "tst_export_support.h"

namespace {

// The class files the export copies; initTestCase creates them in the resources folder in this
// order.
const QStringList kClassFiles = {QStringLiteral("Viewer41.class"), QStringLiteral("Face.class"),
                                 QStringLiteral("Matrix3D.class"), QStringLiteral("OOGL_OFF.class")};

// Clicks 8 pixels in from the left, halfway down the box.
void tick(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

}  // namespace

class ExportWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Fills each class file with text naming it, so that a copied file can be matched to its
    // source.
    void initTestCase() {
        QVERIFY(m_resources.isValid());
        for (const QString& name : kClassFiles) {
            QFile file(m_resources.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("class bytes of " + name.toLatin1());
        }
        // The export takes its class files from this temporary folder for the whole test case.
        platform::setResourcesDir(m_resources.path());
    }
    void init() {
        Module1::resetForTests();
        Module1::resetClassFilesForTests();
        QVERIFY(Module1::laden(QStringLiteral(KBX_FIXTURES_DIR "/export/one_record.kbx")));
        m_asked.clear();
        m_user.emplace();
    }
    // Closing the window and then running deferred deletions destroys it, so the next test's
    // instance() builds a fresh window.
    void cleanup() {
        if (WINexport::existing()) WINexport::existing()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The error list is copied before the reset destroys it; tests that expect a message clear
        // it themselves.
        const QStringList errors = m_user->errors;
        m_user.reset();
        QCOMPARE(errors, QStringList());
    }

    // The window is modeless, has a fixed 212 by 128 size with no maximize button, and its four
    // controls start enabled and unchecked.
    void builtAsDesigned() {
        WINexport* w = WINexport::instance();
        QVERIFY(w->isVisible());
        QVERIFY(!w->isModal());
        QCOMPARE(w->windowTitle(), QStringLiteral("OFF+ Export"));
        QCOMPARE(w->size(), QSize(212, 128));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        const QList<QAbstractButton*> controls = {w->CBhtml, w->CBjava, w->PushButton1, w->PushButton2};
        const QStringList captions = {QStringLiteral("HTML-Datei"), QStringLiteral("Java-Plugins"),
                                      QStringLiteral("Export"), QStringLiteral("Abbruch")};
        const QList<QRect> places = {
            {56, 14, 100, 20}, {56, 46, 100, 20}, {20, 88, 80, 20}, {112, 88, 80, 20}};
        for (int i = 0; i < controls.size(); ++i) {
            QCOMPARE(controls[i]->text(), captions[i]);
            QCOMPARE(controls[i]->geometry(), places[i]);
            QVERIFY(controls[i]->isEnabled());
            // Tab order follows the table.
            if (i + 1 < controls.size()) QCOMPARE(controls[i]->nextInFocusChain(), controls[i + 1]);
        }
        QVERIFY(!w->CBhtml->isChecked());
        QVERIFY(!w->CBjava->isChecked());
        // Export is the default button, which is why Return triggers it in returnPressesExport.
        QVERIFY(w->PushButton1->isDefault());
        QVERIFY(!w->PushButton2->isDefault());
    }

    // Asking for the window again while it is open returns the same object, and the boxes keep
    // their ticks.
    void referringAgainKeepsTheOpenWindow() {
        WINexport* w = WINexport::instance();
        tick(w->CBjava);
        QVERIFY(w->CBjava->isChecked());
        WINexport::instance()->Show();
        QCOMPARE(WINexport::instance(), w);
        QVERIFY(w->CBjava->isChecked());
        QVERIFY(!w->CBhtml->isChecked());
    }

    // Each row gives the box states and the files expected in the folder; the order does not
    // matter, because the test sorts the list before comparing.
    void exportWritesWhatTheBoxesSay_data() {
        QTest::addColumn<bool>("html");
        QTest::addColumn<bool>("java");
        QTest::addColumn<QStringList>("files");
        const QStringList classes = {QStringLiteral("Face.class"), QStringLiteral("Matrix3D.class"),
                                     QStringLiteral("OOGL_OFF.class"), QStringLiteral("Viewer41.class")};
        QTest::newRow("neither") << false << false << QStringList{"cube.off"};
        QTest::newRow("page") << true << false << QStringList{"cube.htm", "cube.off"};
        QTest::newRow("class files") << false << true << QStringList{classes} + QStringList{"cube.off"};
        QTest::newRow("both") << true << true << QStringList{classes[0], classes[1], classes[2],
                                                             classes[3], "cube.htm", "cube.off"};
    }
    void exportWritesWhatTheBoxesSay() {
        QFETCH(bool, html);
        QFETCH(bool, java);
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        answerSaveDialog(dir.filePath(QStringLiteral("cube.off")));
        WINexport* w = WINexport::instance();
        if (html) tick(w->CBhtml);
        if (java) tick(w->CBjava);
        QTest::mouseClick(w->PushButton1, Qt::LeftButton);
        // The options were on during the export only.
        QCOMPARE(m_asked, (QList<std::pair<bool, bool>>{{html, java}}));
        QVERIFY(!Module1::htmlsave);
        QVERIFY(!Module1::javasave);
        // After the export the window is closed and no longer returned by existing().
        QVERIFY(!WINexport::existing());
        files.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), files);
        // The copy is byte for byte: the content written in initTestCase.
        if (java) {
            QFile copied(dir.filePath(QStringLiteral("Face.class")));
            QVERIFY(copied.open(QIODevice::ReadOnly));
            QCOMPARE(copied.readAll(), QByteArray("class bytes of Face.class"));
        }
    }

    // Even when the dialog is cancelled, the flags were set while it was open, then cleared, and
    // the window closed.
    void cancelledExportStillClosesAndClears() {
        answerSaveDialog(std::nullopt);
        WINexport* w = WINexport::instance();
        tick(w->CBhtml);
        tick(w->CBjava);
        QTest::mouseClick(w->PushButton1, Qt::LeftButton);
        QCOMPARE(m_asked, (QList<std::pair<bool, bool>>{{true, true}}));
        QVERIFY(!Module1::htmlsave);
        QVERIFY(!Module1::javasave);
        QVERIFY(!WINexport::existing());
        // Destroys the closed window so that instance() builds a new one with unticked boxes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WINexport* fresh = WINexport::instance();
        QVERIFY(!fresh->CBhtml->isChecked());
        QVERIFY(!fresh->CBjava->isChecked());
    }

    void failedExportStillClosesAndClears() {
        QTemporaryDir dir;
        // A folder named cube.off blocks the OFF file, so the export fails.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cube.off")));
        answerSaveDialog(dir.filePath(QStringLiteral("cube.off")));
        WINexport* w = WINexport::instance();
        tick(w->CBhtml);
        QTest::mouseClick(w->PushButton1, Qt::LeftButton);
        QCOMPARE(m_user->errors.size(), 1);
        // The one expected message is cleared so that cleanup does not fail the test.
        m_user->errors.clear();
        QVERIFY(!Module1::htmlsave);
        QVERIFY(!WINexport::existing());
        // Nothing else was written either: no page was created alongside the failed OFF file.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    // A folder that takes no new file: the existing OFF file is written in place,
    // and the page and the four class files that cannot be made there are told in
    // one message, not one each.
    void readOnlyFolderGivesOneMessage() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("cube.off"));
        // 4096 bytes of 'x', so the comparison below shows that the file was rewritten in full.
        writeFile(target, QByteArray(4096, 'x'));
        // Without write permission the owner can still list and enter the folder but cannot create
        // entries in it.
        static constexpr QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
        QVERIFY(QFile::setPermissions(dir.path(), readOnly));
        // The guard is declared after dir, so it runs first and restores write permission before
        // QTemporaryDir deletes the folder.
        const auto writable =
            qScopeGuard([&dir] { QFile::setPermissions(dir.path(), readOnly | QFile::WriteOwner); });
        answerSaveDialog(target);
        WINexport* w = WINexport::instance();
        tick(w->CBhtml);
        tick(w->CBjava);
        {
            // Active only while the Export click runs.
            OrdinaryFileRights rights;
            QTest::mouseClick(w->PushButton1, Qt::LeftButton);
        }
        // The names appear in one message, the page first and then the class files in kClassFiles
        // order, not sorted.
        QCOMPARE(
            m_user->errors,
            QStringList{QStringLiteral(
                "Die Dateien „cube.htm“, „Viewer41.class“, „Face.class“, „Matrix3D.class“ und "
                "„OOGL_OFF.class“ können nicht geschrieben werden.\n\nSie haben keine Berechtigung, hier "
                "zu schreiben. Vorhandene Dateien dieser Namen bleiben unverändert.")});
        m_user->errors.clear();
        // Hidden files are listed too, so that no leftover file from a failed write can escape the
        // check.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("cube.off")});
        // The OFF file now holds the fixture's expected export of the loaded record.
        QCOMPARE(readAll(target), readAll(QStringLiteral(KBX_FIXTURES_DIR "/export/one_record.off")));
        QVERIFY(!WINexport::existing());
    }

    // Each value is an index into the control list built in the test: the first box, Export and
    // Abbruch.
    void returnPressesExport_data() {
        QTest::addColumn<int>("focus");
        QTest::newRow("on a check box") << 0;
        QTest::newRow("on Export") << 2;
        QTest::newRow("on Abbruch") << 3;
    }
    void returnPressesExport() {
        QFETCH(int, focus);
        answerSaveDialog(std::nullopt);
        WINexport* w = WINexport::instance();
        const QList<QWidget*> controls = {w->CBhtml, w->CBjava, w->PushButton1, w->PushButton2};
        // Return on any of these controls starts the export through the default button; the dialog
        // is cancelled, so nothing is written.
        QTest::keyClick(controls[focus], Qt::Key_Return);
        QCOMPARE(m_asked.size(), 1);
        QVERIFY(!WINexport::existing());
    }

    // The close box and "Abbruch" close the window without an export. Escape does
    // nothing: the window has no cancel button, so it stays open with its ticks.
    void closeBoxAbbruchAndEscape_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");
        QTest::newRow("close box") << "close" << true;
        QTest::newRow("Abbruch") << "Abbruch" << true;
        QTest::newRow("Escape") << "Escape" << false;
    }
    void closeBoxAbbruchAndEscape() {
        QFETCH(QString, how);
        QFETCH(bool, closes);
        answerSaveDialog(std::nullopt);
        // A QPointer becomes null if the window is deleted, which the Escape case checks.
        const QPointer<WINexport> w = WINexport::instance();
        tick(w->CBhtml);
        if (how == QLatin1String("close"))
            w->close();
        else if (how == QLatin1String("Abbruch"))
            QTest::mouseClick(w->PushButton2, Qt::LeftButton);
        else
            QTest::keyClick(w->CBhtml, Qt::Key_Escape);
        // None of the three ways asks the save dialog, and the HTML flag stays off.
        QVERIFY(m_asked.isEmpty());
        QVERIFY(!Module1::htmlsave);
        // Runs deferred deletions, so a window that was only closed is actually destroyed before
        // the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!closes) {
            QVERIFY2(w, "Escape closed the window");
            QCOMPARE(WINexport::existing(), w.data());
            QVERIFY(w->isVisible());
            QVERIFY(w->CBhtml->isChecked());
            QVERIFY(!w->CBjava->isChecked());
            return;
        }
        QVERIFY(!WINexport::existing());
        // A window that closed is replaced by a fresh one with its ticks cleared.
        QVERIFY(!WINexport::instance()->CBhtml->isChecked());
    }

private:
    // Answers the save dialog and records the two options as the export saw them.
    void answerSaveDialog(std::optional<QString> answer) {
        // The callback runs inside the dialog, so it records the two flags as they are during the
        // export.
        m_user->answerSaveDialog(answer, [this] { m_asked.append({Module1::htmlsave, Module1::javasave}); });
    }

    // Holds the fake class files for the whole test case, not just one test.
    QTemporaryDir m_resources;
    std::optional<ExportUser> m_user;
    // One pair per dialog opening: the HTML flag, then the Java flag.
    QList<std::pair<bool, bool>> m_asked;
};

QTEST_MAIN(ExportWindowTest)
#include "tst_export_window.moc"
