# A sandboxed stage's command, run inside its sandbox by `perl sandbox.pl FD
# PWD COMMAND...`, which writes how the command ended to descriptor FD:
# "status W" with its wait status, or "exec E" with the errno of an exec
# that failed. bwrap's own exit status folds a death by signal N into
# 128 + N, which a program may as well return by itself.
#
# PWD is "=VALUE" where the stage's environment held PWD=VALUE, and empty
# where it held none: bwrap sets its own, and a variable more or less
# changes what a program's start costs, which counts must not show.
my $fd = shift @ARGV;
my $pwd = shift @ARGV;
if ($pwd =~ /^=(.*)$/s) { $ENV{PWD} = $1 } else { delete $ENV{PWD} }
# A copy above 2 is closed on exec, so the command never holds it.
open(my $tell, '>&', $fd) or exit 125;
open(my $given, '>&=', $fd) and close $given;
my $pid = fork;
exit 126 unless defined $pid;
if (!$pid) {
  exec { $ARGV[0] } @ARGV;
  syswrite $tell, 'exec ' . ($! + 0) . "\n";
  exit 127;
}
waitpid $pid, 0;
my $status = $?;
syswrite $tell, "status $status\n";
exit($status & 127 ? 128 + ($status & 127) : $status >> 8);
