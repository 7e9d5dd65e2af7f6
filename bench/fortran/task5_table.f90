! The head table of brevonix task 5 written by a plain Fortran program: the 12th head set
! of a 10 x 200 x 200 model read from a sequential unformatted file (base.unf), one line per
! cell under (I8,12F10.2): the key row*1000+column, then the heads of the 10 layers.
program task5_table
  implicit none
  integer, parameter :: nlay = 10, nrowm = 200, ncolm = 200, nsets = 12
  real :: buf(nlay, ncolm, nrowm)
  integer :: kstp, kper, ncol, nrow, ilay, iset, i, ir, ic, l
  real :: pertim, totim
  character(len=16) :: text

  open(23, file='base.unf', status='old', form='unformatted', access='sequential')
  open(20, file='table_gfortran.arc', status='replace', form='formatted')
  do iset = 1, nsets
    do i = 1, nlay
      read(23) kstp, kper, pertim, totim, text, ncol, nrow, ilay
      read(23) ((buf(i, ic, ir), ic = 1, ncol), ir = 1, nrow)
    end do
  end do
  do ir = 1, nrow
    do ic = 1, ncol
      write(20, 100) ir*1000 + ic, (buf(l, ic, ir), l = 1, nlay)
    end do
  end do
100 format(I8,12F10.2)
  close(20)
  close(23)
end program task5_table
