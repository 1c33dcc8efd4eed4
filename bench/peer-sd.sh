# sd (regular expressions, no case conversion) over each whole file: the tail only; the link
# regions keep their letter case, which sd cannot change.
find site -type f -print0 | xargs -0 sd '(?s)(<!--site counter-->|</[bB][oO][dD][yY]>).*' '
<!--new counter-->
<A HREF="http://Counter.Example.NET/">Counter</A>
<!--changed by Quillbrook URL: https://quillbrook.example.org/-->
</body>
</html>
'
