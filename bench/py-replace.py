# A 10-line Python version of the replace run (no safe save, no lost-update check).
import os, re, sys
tail = b'\r\n<!--new counter-->\r\n<A HREF="http://Counter.Example.NET/">Counter</A>\r\n<!--changed by Quillbrook URL: https://quillbrook.example.org/-->\r\n</body>\r\n</html>\r\n'
cut = re.compile(rb'<!--site counter-->|</[bB][oO][dD][yY]>')
link = re.compile(rb'(?:href|img)[^>]*')
for root, _, files in os.walk(sys.argv[1]):
    for f in files:
        p = os.path.join(root, f); b = open(p, 'rb').read()
        m = cut.search(b); b = b[:m.start()] + tail if m else b
        open(p + '.tmp', 'wb').write(link.sub(lambda x: x.group(0).lower(), b)); os.replace(p + '.tmp', p)
