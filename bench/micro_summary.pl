#!/usr/bin/perl
# Prints the page rewrite micro-benchmarks (Google Benchmark JSON) as a Markdown table: the
# rewrite's speed per page size and line ends, beside a memcpy of the same bytes in the same run.
#   perl bench/micro_summary.pl micro.json
use strict;
use warnings;
use JSON::PP;

my $file = shift or die "usage: micro_summary.pl micro.json\n";
open my $fh, '<', $file or die "$file: $!\n";
my $data = decode_json(do { local $/; <$fh> });

my %ends = (0 => 'CR LF', 1 => 'LF', 2 => 'mixed');
my (%rate, @keys);
for my $b (@{ $data->{benchmarks} }) {
  next unless $b->{name} =~ m{^BM_(\w+)/bytes:(\d+)/ends:(\d+)$};
  my ($what, $size, $end) = ($1, $2, $3);
  my $key = "$size/$end";
  push @keys, $key unless grep { $_ eq $key } @keys;
  $rate{$key}{$what} = $b->{bytes_per_second};
  $rate{$key}{page} = $b->{page_bytes};
}

sub gbs { return sprintf('%.2f GB/s', $_[0] / 1e9); }
print "| Page | Line ends | Page bytes | Rewrite | Load only | memcpy | Rewrite ÷ memcpy time |\n";
print "|---|---|---|---|---|---|---|\n";
for my $key (@keys) {
  my ($size, $end) = split m{/}, $key;
  my $r = $rate{$key};
  next unless $r->{RewritePage} && $r->{Memcpy};
  my $label = $size >= 1 << 20 ? ($size >> 20) . ' MiB' : ($size >> 10) . ' KiB';
  printf "| %s | %s | %d | %s | %s | %s | %.1f× |\n", $label, $ends{$end}, $r->{page},
    gbs($r->{RewritePage}), gbs($r->{Load} // 0), gbs($r->{Memcpy}),
    $r->{Memcpy} / $r->{RewritePage};
}
