"""kelorun: compile, link with kelolib, run, compare and time a folder of test
programs for one target. See kelorun(1).

One module per role: discovery finds the cases and their files, targets says
how to build and run for the target, processes runs one stage within its
limits, stages chains a case's stages, judging gives the verdict, run drives
every case at once, results holds what a case and a run gave (written and
read back by one pair), score says how they count against a reference,
suitefile reads a suite's kelorun.toml, reports, plot and page make the
result files that writers writes, display shows the progress, and cli ties
them together."""

VERSION = "1.0.0"
