#pragma once
// Where a running charge's log goes besides its file, for a consumer that
// keeps what is not in the file yet (a live zoom into the running charge).
// Told on the logging thread, as the log is written: at each new log
// newCharge, then the rows as the log appends them (before they reach the
// file), the pieces of the CSV the kernel has taken and the gaps of the
// charge (each before the rows after it), until the next newCharge. It
// must not throw.

#include "charger/charge_row.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace brevant {

class ChargeRowSink {
  public:
    virtual ~ChargeRowSink() = default;

    // A new charge's log at `csv`: what was told before belongs to another.
    virtual void newCharge(const std::filesystem::path& csv) = 0;
    // A row the log appends; its Test Time never goes back.
    virtual void appendRow(const ChargeRow& row) = 0;
    // `bytes` are now in the CSV at `offset`: whole lines, each piece right
    // after the one before, the header first, at 0.
    virtual void written(std::uint64_t offset, std::string_view bytes) = 0;
    // A gap of the charge, told before the rows after it.
    virtual void noteGap(const ChargeGap& gap) = 0;
    // The log is closed; `whole` when no write of it failed.
    virtual void logClosed(bool whole) { (void)whole; }
};

} // namespace brevant
