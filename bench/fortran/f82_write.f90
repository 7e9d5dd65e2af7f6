! 10 million REAL*4 values under (10F8.2) into the file named on the command line: the
! values are those of the C++ side (m / 997 in REAL*4), the records made by the format's
! reversion in one WRITE. Prints the milliseconds of the OPEN, WRITE and CLOSE.
program f82_write
  implicit none
  integer, parameter :: n = 10000000
  real, allocatable :: a(:)
  character(len=512) :: path
  integer(8) :: t0, t1, rate, m, i

  allocate(a(n))
  do i = 0, n - 1
    m = mod(i * 7919_8, 1990001_8) - 995000_8
    if (m >= 0) then
      m = m + 997
    else
      m = m - 997
    end if
    a(i + 1) = real(m, 4) / 997.0
  end do
  call get_command_argument(1, path)
  call system_clock(t0, rate)
  open(20, file=trim(path), status='replace', form='formatted')
  write(20, '(10F8.2)') a
  close(20)
  call system_clock(t1)
  write(*, '(A,F0.3)') 'ms ', real(t1 - t0, 8) * 1000d0 / real(rate, 8)
end program f82_write
