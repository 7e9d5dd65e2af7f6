// tarsolen: the weekly head archive. The main run and the array readers U2DREL and U2DINT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

#include "io/io.hpp"

namespace tarsolen {

using io::int4;
using io::real4;

// The arrays of tarsolen are sized from the files as they are read: the layers from NLAY,
// the rows and columns from the basic-package file and from each layer header. No file
// layout tarsolen reads or writes sets a limit of its own (the archive copies NROW and NCOL
// as they come, its array records have no length limit, and the text rows are as long as
// their format makes them), so the only bound is memory.

// Memory that cannot be obtained for the data of a file: the library's own error (an empty
// message takes the library's text), raised on a unit so that it names the unit's file.
inline constexpr io::ProgramError E6700{static_cast<int>(io::Error::OutOfMemory), ""};

// A layer record of "modohd.dat" whose header gives another grid than "modbas.inp": the heads
// of another model, which would make the week of the archive unreadable. Reported before
// anything of the week is written; the report adds the figures to the text.
inline constexpr io::ProgramError E6634{
    6634, "a layer record of the heads of the last run is of another grid than modbas.inp"};

// Runs `grow`, which takes memory for the data read from `unit`; memory that cannot be
// obtained ends the run with F6700 naming the unit's file.
template <class Grow>
void holding(int4 unit, Grow&& grow) {
  try {
    grow();
  } catch (const std::bad_alloc&) {
    io::fail_on_unit(E6700, "READ", unit);
  }
}

// An array of `rows` x `cols` values for the data read from `unit`: it grows to the largest
// size asked for and keeps that memory. Its values are not set beforehand, so memory is
// filled only as values arrive (a damaged header that names more than its record holds, but
// not more than the system grants, ends with the record's own error).
template <class T>
class Scratch {
 public:
  std::span<T> get(int4 rows, int4 cols, int4 unit) {
    const std::size_t n = static_cast<std::size_t>(rows > 0 ? rows : 0) *
                          static_cast<std::size_t>(cols > 0 ? cols : 0);
    if (n > held_) {
      data_.reset();
      held_ = 0;
      data_.reset(new (std::nothrow) T[n]);
      if (!data_) io::fail_on_unit(E6700, "READ", unit);
      held_ = n;
    }
    return {data_.get(), n};
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t held_ = 0;
};

// Steps over one real array of II rows and JJ columns on unit IN: reads its control record
// under (I10,F10.0,A20,I10) and, when LOCAT names IN, its value records under FMTIN.
// CONSTANT comes back true when LOCAT is 0 or IN, false otherwise; FMTIN as read.
void U2DREL(int4 II, int4 JJ, int4 IN, bool& CONSTANT, io::Chars<20>& FMTIN);

// Steps over one integer array of II rows and JJ columns on unit IN: reads its control
// record under (I10,I10,A20,I10) and, when LOCAT names IN, its value records.
void U2DINT(int4 II, int4 JJ, int4 IN);

}  // namespace tarsolen
