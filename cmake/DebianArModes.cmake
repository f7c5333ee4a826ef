# Run by CPack on the finished package (CPACK_POST_BUILD_SCRIPTS). The .deb is an ar archive of
# three members that CPack writes to files of its own first, so their modes in the archive
# follow the umask of the build; here each member's mode is set to 100644 (rw-r--r--), as
# dpkg-deb makes them, so the package's bytes do not depend on the umask. Perl is part of
# every Debian system (perl-base is essential).
set(rewrite [=[
  open(my $deb, '+<:raw', $ARGV[0]) or die "cannot open $ARGV[0]: $!\n";
  my $magic;
  read($deb, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$ARGV[0] is no ar archive\n";
  my $at = 8;
  while (read($deb, my $header, 60) == 60) {
    substr($header, 58, 2) eq "`\n" or die "$ARGV[0]: bad member header at $at\n";
    seek($deb, $at + 40, 0) and print $deb "100644  " or die "cannot write $ARGV[0]: $!\n";
    my $size = substr($header, 48, 10) + 0;
    $at += 60 + $size + ($size % 2);
    seek($deb, $at, 0);
  }
  close($deb) or die "cannot write $ARGV[0]: $!\n";
]=])
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND perl -e "${rewrite}" ${package} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the member modes of ${package} could not be set")
  endif()
endforeach()
