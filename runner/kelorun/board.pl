use strict;
use POSIX ();
my $nonce = shift;
binmode STDOUT;
$| = 1;
my $ticks = POSIX::sysconf(POSIX::_SC_CLK_TCK()) || 100;
sub clock { return (POSIX::times())[0] / $ticks }
# Every program run here carries its run's mark in its environment, and so
# does whatever it starts, even outside its group (a child that calls
# setsid): when the run ends, everything with the mark is ended too.
my $serial = 0;
sub sweep {
  my ($mark) = @_;
  for my $round (1 .. 100) {
    my $found = 0;
    opendir(my $proc, '/proc') or return;
    for my $pid (grep { /^\d+$/ && $_ != $$ } readdir $proc) {
      open(my $environ, '<', "/proc/$pid/environ") or next;
      my $text = do { local $/; <$environ> };
      close $environ;
      next unless defined $text && $text =~ /(?:^|\0)KELORUN_BOARD=\Q$mark\E/;
      kill 'KILL', $pid;
      $found++;
    }
    closedir $proc;
    last unless $found;
    select(undef, undef, undef, 0.005);
  }
}
# The program is a grandchild: the child between waits for it and writes
# its group, then its wait status, to a pipe, which is all the driver
# watches; no signal handler, no race between one and select. The run's
# wall time is what the selects waited until the status came, as Linux's
# select tells to the microsecond: no clock to start, perl-base having
# none finer than a tick.
sub run {
  my ($folder, $seconds, $memory, $cap, $input, @command) = @_;
  chdir $folder or return (127 << 8, 0, 0, 0, '', "cannot enter $folder: $!\n");
  # The library that went with the programs, for --dynamic.
  local $ENV{LD_LIBRARY_PATH} = "$folder/../lib" . ($ENV{LD_LIBRARY_PATH} ? ":$ENV{LD_LIBRARY_PATH}" : "")
    if -d "$folder/../lib";
  my $mark = "$nonce.$$." . ++$serial . ".";
  local $ENV{KELORUN_BOARD} = $mark;
  pipe(my $out_r, my $out_w) or die "pipe: $!\n";
  pipe(my $err_r, my $err_w) or die "pipe: $!\n";
  pipe(my $told, my $tell) or die "pipe: $!\n";
  my $between = fork;
  die "fork: $!\n" unless defined $between;
  if (!$between) {
    close $_ for ($out_r, $err_r, $told);
    my $pid = fork;
    POSIX::_exit(126) unless defined $pid;
    if (!$pid) {
      setpgrp(0, 0);
      close $tell;
      open STDIN, '<', $input or POSIX::_exit(125);
      open STDOUT, '>&', $out_w or POSIX::_exit(125);
      open STDERR, '>&', $err_w or POSIX::_exit(125);
      exec 'sh', '-c', 'if [ "$1" != 0 ]; then ulimit -v "$1" || exit 125; fi; shift; exec "$@"', 'sh', $memory,
        @command;
      POSIX::_exit(127);
    }
    close $out_w;
    close $err_w;
    syswrite $tell, "$pid\n";
    waitpid($pid, 0);
    syswrite $tell, "$?\n";
    POSIX::_exit(0);
  }
  close $_ for ($out_w, $err_w, $tell);
  my ($told_fd, $out_fd, $err_fd) = (fileno($told), fileno($out_r), fileno($err_r));
  my %kept = ($told_fd => '', $out_fd => '', $err_fd => '');
  my %open = ($told_fd => $told, $out_fd => $out_r, $err_fd => $err_r);
  my ($pid, $status, $timed_out, $over, $wall, $drain) = (undef, undef, 0, 0, 0, undef);
  while (!defined $status || (%open && clock() < $drain)) {
    my $left = defined $status ? $drain - clock() : $seconds - $wall;
    if (!defined $status && $left <= 0) { $timed_out = 1; kill 'KILL', -$pid, $pid if $pid; $left = 1 }
    my $in = '';
    vec($in, $_, 1) = 1 for (keys %open, fileno(STDIN));
    $left = 0 if $left < 0;
    my ($found, $unslept) = select(my $ready = $in, undef, undef, $left);
    $wall += $left - $unslept if !defined $status && !$timed_out;
    next if $found <= 0;
    if (vec($ready, fileno(STDIN), 1)) { kill 'KILL', -$pid, $pid if $pid; sweep($mark); exit 0 }  # kelorun is gone
    for my $fd (keys %open) {
      next unless vec($ready, $fd, 1);
      my $n = sysread $open{$fd}, my $data, 65536;
      if (!$n) { close delete $open{$fd}; next }
      $kept{$fd} .= $data;
      if ($fd == $told_fd) {
        if (!defined $pid && $kept{$fd} =~ /^(\d+)\n/) {
          $pid = $1;
          if (open my $pids, '>', 'pids') { print $pids "$$ $pid\n"; close $pids }
        }
        if ($kept{$fd} =~ /^\d+\n(\d+)\n/) {
          $status = $1;
          kill 'KILL', -$pid;
          $drain = clock() + 2;
        }
      } elsif (length $kept{$fd} > $cap) {
        substr($kept{$fd}, $cap) = '';
        $over ||= $fd == $out_fd ? 1 : 2;
        kill 'KILL', -$pid, $pid if $pid;
      }
    }
    $status = 126 << 8 if !defined $status && !exists $open{$told_fd};
    $drain = clock() + 2 if defined $status && !defined $drain;
  }
  close $_ for values %open;
  sweep($mark);
  waitpid($between, 0);
  unlink 'pids';
  return ($status, $timed_out, $over, $wall, $kept{$out_fd}, $kept{$err_fd});
}
while (my $line = <STDIN>) {
  chomp $line;
  my ($status, $timed_out, $over, $wall, $out, $err) = run(map { pack 'H*', $_ } split / /, $line);
  # One write: a small answer in one segment, which Nagle does not hold back.
  syswrite STDOUT, sprintf("%s %d %d %d %.9f %d %d\n", $nonce, $status, $timed_out, $over, $wall, length $out,
                           length $err) . $out . $err;
}
sweep("$nonce.$$.");
