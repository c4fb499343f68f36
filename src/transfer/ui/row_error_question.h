#pragma once
// The question a load asks when a row cannot go in: skip it, stop and keep the rows before it, or
// roll back. The worker waits while the window asks.

#include "transfer/load_run.h"

#include <functional>

class QWidget;

namespace transfer {

// How the question reaches the user; tests answer it here.
std::function<RowErrorChoice(QWidget *parent, const QString &line)> &rowErrorQuestion();

// A LoadSettings::onRowError for a worker: asks on the window's thread, over `parent`, and waits for
// the answer. Once the window is gone the answer is RollBack.
std::function<RowErrorChoice(const QString &line)> rowErrorAsker(QWidget *parent);

} // namespace transfer
