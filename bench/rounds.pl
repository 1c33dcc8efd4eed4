#!/usr/bin/perl
# Summarizes the times bench/rounds.sh writes ("name wall user sys" per run, "round N load..."
# after each round) as a Markdown table: per command the median wall, user and system time and
# the wall median as a multiple of the floor (bench/floor.c) and of cp -r, where those ran.
#   perl bench/rounds.pl TIMES [REF...]     (REF: more commands to divide by, e.g. j1)
use strict;
use warnings;

my ($file, @extra) = @ARGV;
die "usage: rounds.pl TIMES [REF...]\n" unless defined $file;
open my $fh, '<', $file or die "$file: $!\n";
my (@order, %wall, %user, %sys, @loads);
while (<$fh>) {
  if (/^round \d+ (.*)$/) { push @loads, $1; next; }
  my ($name, $w, $u, $s) = split;
  next unless defined $s && $w =~ /^[\d.]+$/;
  push @order, $name unless exists $wall{$name};
  push @{ $wall{$name} }, $w;
  push @{ $user{$name} }, $u;
  push @{ $sys{$name} }, $s;
}

sub median {
  my @s = sort { $a <=> $b } @_;
  return @s % 2 ? $s[$#s / 2] : ($s[@s / 2 - 1] + $s[@s / 2]) / 2;
}

my @refs = grep { exists $wall{$_} } ('floor', 'cp', @extra);
my %med = map { $_ => median(@{ $wall{$_} }) } @order;
my @head = ('Command', 'Rounds [s]', 'Wall median [s]', 'User [s]', 'System [s]',
            map { "× $_" } @refs);
print '| ', join(' | ', @head), " |\n";
print '|', join('|', map { '---' } @head), "|\n";
for my $name (@order) {
  my @row = ($name, join(', ', map { sprintf '%.2f', $_ } @{ $wall{$name} }),
             sprintf('%.3f', $med{$name}), sprintf('%.3f', median(@{ $user{$name} })),
             sprintf('%.3f', median(@{ $sys{$name} })));
  push @row, map { $med{$_} > 0 ? sprintf('%.2f', $med{$name} / $med{$_}) : '–' } @refs;
  print '| ', join(' | ', @row), " |\n";
}
print "\nLoad average after each round: ", join('; ', @loads), "\n" if @loads;
