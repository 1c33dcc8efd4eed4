# rpl replaces a fixed string and knows no patterns: it can put the new tail in at the marker,
# but can neither drop the old tail after it nor lowercase the link regions.
find site -type f -print0 | xargs -0 rpl -q '<!--site counter-->' '<!--new counter-->' >/dev/null
