#pragma once

// Draws prepared pages with QPainter, so that the screen, a PDF and a printer get
// the same pages.

#include <QPageLayout>
#include <QString>

class QPainter;
class QPagedPaintDevice;
class PreparedReport;
struct ReportMatch;
struct ReportItem;

// Draws one page with the paper's top left corner at the painter's origin and
// `pixelsPerMm` device pixels to the millimetre. Fonts follow the same scale on
// any device. A valid `highlight` on this page is drawn marked.
void drawReportPage(QPainter& painter, const PreparedReport& report, int page, double pixelsPerMm,
                    const ReportMatch* highlight = nullptr);

// The report's paper without margins: what a PDF writer or printer is set to
// (a printer also in full-page mode) before its painter begins.
QPageLayout reportPageLayout(const PreparedReport& report);

// Prints pages `from` to `to` (1-based, inclusive; 0 for all) onto a paged device
// whose painter has just begun, one device page per report page.
void paintReportPages(QPagedPaintDevice& device, QPainter& painter, const PreparedReport& report, int from = 0,
                      int to = 0);

// Writes every page into a PDF file. A file that cannot be written raises ReportError.
void writeReportPdf(const PreparedReport& report, const QString& fileName);

// How wide `text` is drawn in the face of the text item `item`, in millimetres:
// the measure the pages use to decide what fits.
double reportTextWidth(const ReportItem& item, const QString& text);
