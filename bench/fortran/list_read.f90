! 10 million reals by list-directed READ from the file named on the command line; prints
! the milliseconds of the OPEN, READ and CLOSE and the sum of the values' bit patterns.
program list_read
  implicit none
  integer, parameter :: n = 10000000
  real, allocatable :: a(:)
  character(len=512) :: path
  integer(8) :: t0, t1, rate, s
  integer :: i

  allocate(a(n))
  call get_command_argument(1, path)
  call system_clock(t0, rate)
  open(10, file=trim(path), status='old', form='formatted')
  read(10, *) a
  close(10)
  call system_clock(t1)
  s = 0
  do i = 1, n
    s = s + transfer(a(i), 0)
  end do
  write(*, '(A,F0.3)') 'ms ', real(t1 - t0, 8) * 1000d0 / real(rate, 8)
  write(*, '(A,I0)') 'checksum ', s
end program list_read
