#include "app/About.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "components/FormFont.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("About");
    setAccessibleName(windowTitle());
    // A fixed dialog frame whose only title-bar button is the close icon.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(367, 233);
    setFont(FormFont());
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(8, 12, 349, 165);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setAlignment(Qt::AlignCenter);
    const QPixmap banner(":/kv4872/about-banner.jpg");
    ProgramIcon->setPixmap(banner);
    ProgramIcon->setAccessibleName(tr("Program banner"));
    // Aligned to the top of the panel, as wide as its inside, as high as the picture.
    const int inside = Panel1->frameWidth();
    ProgramIcon->setGeometry(inside, inside, Panel1->width() - 2 * inside, banner.height());

    Label3 = new QLabel("Varo technology", Panel1);
    Label3->setObjectName("Label3");
    Label3->setFont(FormFont(19));
    Label3->adjustSize();
    Label3->move(104, 116);

    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setAccessibleName("OK");
    OKButton->setGeometry(146, 194, 65, 26);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    OKButton->setFocus();
}
