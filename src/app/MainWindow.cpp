/*
 * Builds the fixed-size main window from absolutely placed Qt widgets, wraps the two lists, the
 * page labels, the path edit and the check box in adapter objects, and connects each widget's
 * signal to a free function that does the work: page navigation, list actions, list buttons,
 * player settings and help. Any service the caller leaves null falls back to a Qt-based member of
 * the window. The constructor must build the widgets before wrapping them. onWindowCreated then
 * loads the configuration and page 1. shutDown, run by the destructor or earlier by the caller,
 * closes the lists, aborts requests and waits for extraction runs while it keeps handling events.
 */
#include "app/MainWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "app/ListButtons.h"
#include "app/PlayerControls.h"
#include "app/ReportList.h"
#include "files/DateTimeFormat.h"
#include "http/HttpRequest.h"
#include "text/Charset.h"

namespace {

// Every caption and object name in this file is UTF-8 source text, and this turns it into a
// QString.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

QFont boldFont(int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

// Returns the widget with its concrete type, so callers can keep a typed pointer. The object name
// matters because the benches find the streamer list with findChild by "主播列表".
template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(text(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// All four big buttons share the 72 by 64 size; only their position differs.
QPushButton* bigButton(QWidget* parent, const char* name, const char* caption, int left, int top) {
    return place(new QPushButton(text(caption), parent), name, left, top, 72, 64);
}

// Each pair gives a column title and its width in display order, so width i belongs to title i.
ReportList* reportList(QWidget* parent, const char* name,
                       const std::vector<std::pair<const char*, int>>& columns) {
    auto* list = new ReportList(parent);
    list->setObjectName(text(name));
    QStringList titles;
    for (const auto& column : columns) titles << text(column.first);
    list->setHeaderLabels(titles);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        list->setColumnWidth(i, columns[static_cast<std::size_t>(i)].second);
    }
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return list;
}

// A round question mark, drawn as lines: looking up the style's icon theme, or laying out a
// glyph, would cost the start-up more than the window's other controls.
QIcon questionIcon() {
    // Drawn on a 32 by 32 transparent pixmap: a circle inset 2 px, then a hook that starts at 160
    // degrees on a 10 px circle and sweeps 250 degrees clockwise (a negative sweep in Qt's
    // angles), then a stroke down to (16,20), then the dot at (16,25).
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x2a, 0x5d, 0xb0);
    painter.setPen(QPen(ink, 2));
    painter.setBrush(QColor(0xe8, 0xf0, 0xfc));
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    QPainterPath hook;
    hook.arcMoveTo(QRectF(11, 7, 10, 10), 160);
    hook.arcTo(QRectF(11, 7, 10, 10), 160, -250);
    hook.lineTo(16, 20);
    painter.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hook);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(16, 25), 2, 2);
    return QIcon(pixmap);
}

}  // namespace

MainWindow::MainWindow(RunDirectory run, ServiceEndpoints endpoints, AppConfig& config,
                       WindowServices services, WindowOptions options)
    : run_(std::move(run)),
      endpoints_(std::move(endpoints)),
      config_(config),
      options_(options),
      services_(services) {
    // Each service left null is pointed at the window's own Qt implementation, so listActions and
    // the click handlers can dereference all five without checks; the bench passes {} and gets
    // every default.
    if (!services_.messages) services_.messages = &qtMessages_;
    if (!services_.files) services_.files = &qtFiles_;
    if (!services_.clipboard) services_.clipboard = &qtClipboard_;
    if (!services_.notices) services_.notices = &qtNotices_;
    if (!services_.processes) services_.processes = &qtProcesses_;
    // Order matters: buildControls creates the widgets the adapters wrap, extraction_ needs
    // streamers_, and connectEvents' handlers use all of them.
    buildControls();
    streamers_ = std::make_unique<QtListView>(streamerList_);
    sources_ = std::make_unique<QtListView>(sourceList_);
    currentPage_ = std::make_unique<QtLabelCaption>(currentPageLabel_);
    pageTotal_ = std::make_unique<QtLabelCaption>(pageTotalLabel_);
    playerPath_ = std::make_unique<QtEditCaption>(playerPathEdit_);
    autoPlay_ = std::make_unique<QtCheckBox>(autoPlayBox_);
    extraction_ = std::make_unique<BatchExtraction>(*streamers_, endpoints_);
    connectEvents();
}

// Calls shutDown, whose shutDown_ flag turns this into a no-op when the caller already shut the
// window down, as the batch bench does.
MainWindow::~MainWindow() { shutDown(); }

void MainWindow::buildControls() {
    setWindowTitle(QStringLiteral("Trovelin"));
    // The outer size 625 x 626 less a usual frame and title bar.
    setFixedSize(609, 587);
    move(50, 50);

    extractButton_ = bigButton(this, "按钮_提取直播源", "提取 直播源", 88, 27);
    exportIdButton_ = bigButton(this, "按钮_导出ID标题", "导出ID标题", 261, 26);
    exportSourceButton_ = bigButton(this, "按钮_导出直播源", "导出 直播源", 175, 27);
    importButton_ = bigButton(this, "按钮_导入房间号", "导入 房间号", 2, 27);
    helpButton_ = place(new QToolButton(this), "超级按钮1", 575, 65, 24, 24);
    helpButton_->setIcon(questionIcon());
    helpButton_->setToolTip(text("获取帮助"));

    // The four controls below are children of this group box, so their coordinates are relative to
    // its corner at (336, 0).
    playerGroup_ = place(new QGroupBox(text("播放器配置"), this), "分组框2", 336, 0, 288, 104);
    autoPlayBox_ =
        place(new QCheckBox(text("自动打开播放器"), playerGroup_), "选择框1", 26, 58, 104, 24);
    chooseButton_ = place(new QPushButton(text("..."), playerGroup_), "按钮3", 234, 22, 32, 24);
    place(new QLabel(text("路径:"), playerGroup_), "标签5", 16, 23, 32, 24);
    playerPathEdit_ = place(new QLineEdit(text("*"), playerGroup_), "播放器路径", 48, 22, 184, 24);
    QFont editFont;
    editFont.setPixelSize(12);
    playerPathEdit_->setFont(editFont);

    pageTotalLabel_ = place(new QLabel(this), "总页数", 495, 505, 26, 16);
    // Right-aligned, so a page number narrower than the 16 px box ends just before the total
    // label, which starts at 495.
    currentPageLabel_ = place(new QLabel(this), "当前页", 476, 506, 16, 16);
    currentPageLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nextLink_ = place(new ClickableLabel(text("下一页"), this), "下一页", 543, 503, 64, 22);
    previousLink_ = place(new ClickableLabel(text("上一页"), this), "上一页", 383, 502, 64, 22);
    categoryLabel_ = place(new QLabel(this), "标签4", 88, 499, 144, 24);
    QLabel* categoryTitle = place(new QLabel(text("当前分类:"), this), "标签3", 8, 498, 80, 24);
    // The cast gives every element the same type; otherwise the braced list cannot be deduced as
    // an initializer list of QLabel pointers.
    for (QLabel* label : {pageTotalLabel_, currentPageLabel_, static_cast<QLabel*>(nextLink_),
                          static_cast<QLabel*>(previousLink_)}) {
        label->setFont(boldFont(14));
    }
    categoryLabel_->setFont(boldFont(16));
    categoryTitle->setFont(boldFont(16));
    nextLink_->setCursor(Qt::PointingHandCursor);
    previousLink_->setCursor(Qt::PointingHandCursor);

    // Five columns: the room number sits in column 1, which is the column the batch bench fills
    // directly.
    streamerList_ = reportList(this, "主播列表",
                               {{"序号", 50},
                                {"房间号", 80},
                                {"直播标题", 240},
                                {"主播名", 100},
                                {"永久直播源地址", 300}});
    streamerList_->setGeometry(0, 104, 609, 392);
    sourceList_ = reportList(this, "源地址", {{"直播标题", 200}, {"地址", 530}});
    sourceList_->setGeometry(0, 528, 609, 59);
    // Created last but lowered, so this group box, which spans the area of the four big buttons,
    // is drawn beneath them instead of covering them.
    place(new QGroupBox(text("基本"), this), "分组框1", 0, 0, 336, 104)->lower();
}

// A fresh view on each call, built from the adapters and requestThread_'s page JSON; the handlers
// below call it for every click.
CategoryPageView MainWindow::pageView() {
    return {*streamers_, *currentPage_, *pageTotal_, requestThread_.pageJson()};
}

PlayerControls MainWindow::playerControls() { return {*playerPath_, *autoPlay_}; }

ListActionContext MainWindow::listActions() {
    return {*streamers_,
            *sources_,
            *playerPath_,
            *autoPlay_,
            *services_.clipboard,
            *services_.notices,
            *services_.processes,
            endpoints_,
            runner_};
}

// Each handler rebuilds its context when the event arrives. The extract click only starts a
// background run and returns, so repeated clicks start parallel runs.
void MainWindow::connectEvents() {
    connect(streamerList_, &ReportList::doubleClickedAnywhere, this,
            [this] { openRoomSource(listActions()); });
    connect(streamerList_, &ReportList::rightButtonPressed, this,
            [this] { copyRoomEntry(listActions()); });
    connect(sourceList_, &ReportList::doubleClickedAnywhere, this,
            [this] { playSource(listActions()); });
    connect(sourceList_, &ReportList::rightButtonPressed, this,
            [this] { copySourceEntry(listActions()); });
    connect(nextLink_, &ClickableLabel::leftButtonPressed, this,
            [this] { nextPage(pageView(), endpoints_, runner_); });
    connect(previousLink_, &ClickableLabel::leftButtonPressed, this,
            [this] { previousPage(pageView(), endpoints_, runner_); });
    connect(extractButton_, &QPushButton::clicked, this,
            [this] { extraction_->startExtraction(); });
    connect(importButton_, &QPushButton::clicked, this, [this] {
        importRoomNumbers(*streamers_, *services_.files, *services_.messages, run_);
    });
    connect(exportSourceButton_, &QPushButton::clicked, this,
            [this] { exportSources(*streamers_, *services_.messages, run_, formatDateTime()); });
    connect(exportIdButton_, &QPushButton::clicked, this,
            [this] { exportIdTitles(*streamers_, *services_.messages, run_, formatDateTime()); });
    connect(chooseButton_, &QPushButton::clicked, this, [this] {
        choosePlayer(playerControls(), *services_.files, *services_.messages, run_, config_);
    });
    connect(autoPlayBox_, &QCheckBox::clicked, this,
            [this] { toggleAutoPlay(playerControls(), *services_.messages, run_); });
    connect(helpButton_, &QToolButton::clicked, this, [this] { showHelp(*services_.messages); });
}

// Called once the window exists; the bench queues it right after show. The configuration is loaded
// into the player controls before page 1 is requested. When options_.listButtons is false, the
// four list buttons are disabled after the page load has been started.
void MainWindow::onWindowCreated() {
    categoryLabel_->setText(text("陪你看"));
    loadConfig(run_, playerControls(), config_);
    loadCategoryPage(1, pageView(), endpoints_, runner_);
    if (options_.listButtons) return;
    for (QPushButton* button :
         {extractButton_, exportIdButton_, exportSourceButton_, importButton_}) {
        button->setEnabled(false);
    }
}

// Aborting here lets pending page fetches and extraction requests end early; the waiting for
// extraction threads happens later, in shutDown.
void MainWindow::closeEvent(QCloseEvent* event) {
    setRequestsAborted(true);
    QWidget::closeEvent(event);
}

// Also joins and drops runs that have ended; the batch bench polls this until it reaches zero.
std::size_t MainWindow::runningExtractions() { return extraction_->runningRuns(); }

// Lists are closed and requests aborted before the wait, so runs finish quickly. Events keep being
// processed during the wait because a run may be blocked on a list operation that must run on the
// window's thread.
void MainWindow::shutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    streamers_->close();
    sources_->close();
    setRequestsAborted(true);
    extraction_->waitForRuns([] { QCoreApplication::processEvents(); });
}
