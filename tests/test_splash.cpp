// SPDX-License-Identifier: GPL-3.0-or-later
#include "splash/splash.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

// A pixel mostly covered by white text. Thin strokes (of whichever font stands in for
// Courier here) leave few pixels fully white, but blended ones are still far brighter in
// every channel than any of the dark or coloured backgrounds these pictures have.
bool is_white(QRgb p) {
    return qRed(p) >= 160 && qGreen(p) >= 160 && qBlue(p) >= 160;
}

// White pixels inside the rectangle of rows [top, bottom] and columns [left, right].
int white_in(const QImage &image, int top, int bottom, int left = 0, int right = -1) {
    if (right < 0)
        right = image.width() - 1;
    int n = 0;
    for (int y = qMax(0, top); y <= qMin(bottom, image.height() - 1); ++y) {
        for (int x = qMax(0, left); x <= qMin(right, image.width() - 1); ++x)
            n += is_white(image.pixel(x, y)) ? 1 : 0;
    }
    return n;
}

QImage picture_of(QSplashScreen &splash) {
    return splash.pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// Runs `f` with standard output going to a file, and gives what it printed.
template <typename F> QByteArray capture_stdout(F f) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("out")).toLocal8Bit();
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    FILE *file = std::fopen(path.constData(), "w");
    dup2(fileno(file), fileno(stdout));
    f();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::fclose(file);
    QFile in(QString::fromLocal8Bit(path));
    in.open(QIODevice::ReadOnly);
    return in.readAll();
}

const QColor kDrawnBackground(20, 20, 20);

} // namespace

class TestSplash : public QObject {
    Q_OBJECT

private slots:
    void drawn_picture_without_file();
    void image_file_of_exact_size();
    void small_image_is_scaled_up_smoothly();
    void undecodable_file_gives_dark_field();
    void first_folder_with_a_picture_wins();
    void extreme_aspect_ratio_still_gives_a_picture();
    void start_up_messages();
    void looks_beside_the_program_then_in_the_data_folder();
};

void TestSplash::drawn_picture_without_file() {
    QTemporaryDir empty;
    auto splash = create_splash({empty.path()});
    QVERIFY(splash);
    QVERIFY(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    const QImage image = picture_of(*splash);
    QCOMPARE(image.size(), QSize(800, 600));
    QCOMPARE(QColor(image.pixel(3, 3)), kDrawnBackground);
    QCOMPARE(QColor(image.pixel(796, 596)), kDrawnBackground);

    QVERIFY(white_in(image, 40, 100) > 100); // the name near the top
    QCOMPARE(white_in(image, 0, 39), 0);
    QCOMPARE(white_in(image, 101, 229), 0);
    QVERIFY(white_in(image, 230, 405, 250, 560) > 100); // the skull, left end at x = 250
    QCOMPARE(white_in(image, 230, 405, 0, 249), 0);
    QCOMPARE(white_in(image, 406, 549), 0);
    QVERIFY(white_in(image, 550, 599) > 20); // the maker in the bottom 50 pixels
    // Each skull line sits on its own baseline, 25 pixels apart: the eyes' row is inked,
    // the gap between the top line and the brow is not everywhere.
    QVERIFY(white_in(image, 280, 300, 250, 560) > 0);
}

void TestSplash::image_file_of_exact_size() {
    QTemporaryDir dir;
    QImage source(800, 600, QImage::Format_RGB32);
    source.fill(QColor(0, 0, 128));
    QVERIFY(source.save(dir.filePath(QStringLiteral("splash.png"))));

    auto splash = create_splash({dir.path()});
    QVERIFY(splash);
    const QImage image = picture_of(*splash);
    QCOMPARE(image.size(), QSize(800, 600));
    QCOMPARE(QColor(image.pixel(3, 3)), QColor(0, 0, 128));
    QVERIFY(white_in(image, 40, 100) > 100);
    QCOMPARE(white_in(image, 101, 499), 0);  // no skull
    QVERIFY(white_in(image, 500, 550) > 20); // maker 100 to 50 pixels above the bottom
    QCOMPARE(white_in(image, 551, 599), 0);
}

void TestSplash::small_image_is_scaled_up_smoothly() {
    QTemporaryDir dir;
    QImage source(400, 250, QImage::Format_RGB32);
    source.fill(QColor(255, 0, 0));
    QPainter(&source).fillRect(200, 0, 200, 250, QColor(0, 0, 255));
    QVERIFY(source.save(dir.filePath(QStringLiteral("splash.png"))));

    auto splash = create_splash({dir.path()});
    QVERIFY(splash);
    const QImage image = picture_of(*splash);
    QCOMPARE(image.size(), QSize(800, 500));
    QCOMPARE(QColor(image.pixel(3, 300)), QColor(255, 0, 0));
    QCOMPARE(QColor(image.pixel(796, 300)), QColor(0, 0, 255));
    // Smooth filtering blends the two halves where they meet.
    bool blended = false;
    for (int x = 396; x <= 404; ++x) {
        const QColor c(image.pixel(x, 300));
        blended = blended || (c.red() > 10 && c.blue() > 10);
    }
    QVERIFY(blended);
    QVERIFY(white_in(image, 40, 100) > 100);
    QCOMPARE(white_in(image, 101, 399), 0);
    QVERIFY(white_in(image, 400, 450) > 20); // the band moved with the height
    QCOMPARE(white_in(image, 451, 499), 0);
}

void TestSplash::undecodable_file_gives_dark_field() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("splash.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is not an image");
    file.close();

    auto splash = create_splash({dir.path()});
    QVERIFY(splash);
    const QImage image = picture_of(*splash);
    QCOMPARE(image.size(), QSize(800, 600));
    QCOMPARE(QColor(image.pixel(3, 3)), kDrawnBackground);
    QVERIFY(white_in(image, 40, 100) > 100);
    QCOMPARE(white_in(image, 101, 499), 0); // no skull
    QVERIFY(white_in(image, 500, 550) > 20);
    QCOMPARE(white_in(image, 551, 599), 0);
}

void TestSplash::first_folder_with_a_picture_wins() {
    QTemporaryDir empty;
    QTemporaryDir first;
    QTemporaryDir second;
    QImage green(800, 600, QImage::Format_RGB32);
    green.fill(QColor(0, 128, 0));
    QVERIFY(green.save(first.filePath(QStringLiteral("splash.png"))));
    QImage grey(800, 600, QImage::Format_RGB32);
    grey.fill(QColor(90, 90, 90));
    QVERIFY(grey.save(second.filePath(QStringLiteral("splash.png"))));

    auto splash = create_splash({empty.path(), first.path(), second.path()});
    QVERIFY(splash);
    QCOMPARE(QColor(picture_of(*splash).pixel(3, 3)), QColor(0, 128, 0));
}

void TestSplash::extreme_aspect_ratio_still_gives_a_picture() {
    // So wide that fitting it into 800 x 600 leaves a single row; nothing is printed.
    QTemporaryDir dir;
    QImage source(100000, 1, QImage::Format_RGB32);
    source.fill(Qt::gray);
    QVERIFY(source.save(dir.filePath(QStringLiteral("splash.png"))));

    std::unique_ptr<QSplashScreen> splash;
    const QByteArray out = capture_stdout([&] { splash = create_splash({dir.path()}); });
    QVERIFY(splash);
    QCOMPARE(picture_of(*splash).size(), QSize(800, 1));
    QCOMPARE(out, QByteArray());
}

void TestSplash::start_up_messages() {
    QCOMPARE(splash_messages(), (QStringList{"Initializing...", "Loading modules...",
                                             "Preparing network tools...", "Ready to trace!"}));
    QTemporaryDir empty;
    auto splash = create_splash({empty.path()});
    QVERIFY(splash);
    QVERIFY(splash->styleSheet().isEmpty());
    QSignalSpy spy(splash.get(), &QSplashScreen::messageChanged);
    run_splash_messages(*splash, 0);
    QCOMPARE(spy.count(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(spy.at(i).at(0).toString(),
                 QString(7, QLatin1Char('\n')) + splash_messages().at(i));
    QCOMPARE(splash->message(), QStringLiteral("\n\n\n\n\n\n\nReady to trace!"));
}

void TestSplash::looks_beside_the_program_then_in_the_data_folder() {
    const QString here = QCoreApplication::applicationDirPath();
    const QStringList dirs = splash_search_dirs();
    QCOMPARE(dirs.size(), 2);
    QCOMPARE(QDir(dirs.at(0)).canonicalPath(), QDir(here).canonicalPath());
    QCOMPARE(QDir::cleanPath(dirs.at(1)),
             QDir::cleanPath(here + QStringLiteral("/../share/vantorra")));
}

QTEST_MAIN(TestSplash)
#include "test_splash.moc"
