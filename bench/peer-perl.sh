# The whole-file Perl one-liner of compare.sh, with the credit comment our tail has.
find site -type f -print0 | xargs -0 perl -0777 -i -pe 's/((?:href|img)[^>]*)/\L$1/g; s/(?:<!--site counter-->|<\/body>).*/\r\n<!--new counter-->\r\n<A HREF="http:\/\/Counter.Example.NET\/">Counter<\/A>\r\n<!--changed by Quillbrook URL: https:\/\/quillbrook.example.org\/-->\r\n<\/body>\r\n<\/html>\r\n/si'
