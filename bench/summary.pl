#!/usr/bin/perl
# Merges hyperfine results (JSON, one file per round of alternating runs) into a Markdown
# table: per command the median and spread of the wall time, the mean CPU time (user + system),
# and both as multiples of the reference commands.
#   perl bench/summary.pl ROUND.json... -- [REF_NAME ...]
use strict;
use warnings;
use JSON::PP;

my (@files, @refs);
my $list = \@files;
for (@ARGV) {
  if ($_ eq '--') { $list = \@refs; next; }
  push @$list, $_;
}
die "usage: summary.pl ROUND.json... -- [REF_NAME ...]\n" unless @files;

my (@order, %wall, %cpu);
for my $file (@files) {
  open my $fh, '<', $file or die "$file: $!\n";
  my $data = decode_json(do { local $/; <$fh> });
  for my $r (@{ $data->{results} }) {
    my $name = $r->{command};
    push @order, $name unless exists $wall{$name};
    my $n = scalar @{ $r->{times} };
    push @{ $wall{$name} }, @{ $r->{times} };
    # hyperfine gives the mean user and system time of the runs in the file.
    push @{ $cpu{$name} }, ($r->{user} + $r->{system}) for 1 .. $n;
  }
}

sub median {
  my @s = sort { $a <=> $b } @_;
  return @s % 2 ? $s[$#s / 2] : ($s[@s / 2 - 1] + $s[@s / 2]) / 2;
}
sub mean { my $t = 0; $t += $_ for @_; return $t / @_; }

my %med = map { $_ => median(@{ $wall{$_} }) } @order;
my %cpu_mean = map { $_ => mean(@{ $cpu{$_} }) } @order;
for my $r (@refs) { die "no command named '$r'\n" unless exists $med{$r}; }

my @head = ('Command', 'Wall median [s]', 'Wall min–max [s]', 'CPU mean [s]', 'Runs',
            map { ("× $_ (wall)", "× $_ (CPU)") } @refs);
print '| ', join(' | ', @head), " |\n";
print '|', join('|', map { '---' } @head), "|\n";
for my $name (@order) {
  my @w = sort { $a <=> $b } @{ $wall{$name} };
  my @row = ($name, sprintf('%.3f', $med{$name}), sprintf('%.3f–%.3f', $w[0], $w[-1]),
             sprintf('%.3f', $cpu_mean{$name}), scalar @w);
  push @row, map { (sprintf('%.2f', $med{$name} / $med{$_}),
                    sprintf('%.2f', $cpu_mean{$name} / $cpu_mean{$_})) } @refs;
  print '| ', join(' | ', @row), " |\n";
}
