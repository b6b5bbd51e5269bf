// the standard string library
print(format("[%d] [%5d] [%-5d] [%05d] [%x] [%X] [%o] [%c]\n", 42, 42, 42, 42, 255, 255, 8, 65));
print(format("[%f] [%.2f] [%8.3f] [%e] [%g]\n", 1.5, 3.14159, 2.5, 1000.0, 0.0001));
print(format("[%s] [%10s] [%-10s] [%%] [%d]\n", "abc", "right", "left", 3.9));
try { format("%d", "x"); } catch (e) { print(e + "\n"); }
try { format("%s %s", "one"); } catch (e) { print(e + "\n"); }
print("[" + strip("  both  ") + "] [" + lstrip("  left  ") + "] [" + rstrip("  right  ") + "]\n");
local parts = split("a,b;;c,", ",;");
print(parts.len() + ": ");
foreach (p in parts) print(p + " ");
print("\n");
print(split("one two  three", " ").len() + "\n");
local ex = regexp("[a-z]+@[a-z]+\\.com");
print(ex.match("bob@site.com") + " " + ex.match("bob@site.org") + "\n");
local r = regexp("\\d+");
local m = r.search("abc 123 def 45");
print(m.begin + " " + m.end + "\n");
m = r.search("abc 123 def 45", 7);
print(m.begin + " " + m.end + "\n");
print(r.search("no digits") + "\n");
local date = regexp("(\\d+)-(\\d+)-(\\d+)");
local text = "on 2024-12-25 ok";
local caps = date.capture(text);
foreach (c in caps) print(text.slice(c.begin, c.end) + " ");
print(date.subexpcount() + "\n");
print(regexp("^a.c$").match("abc") + " " + regexp("^a.c$").match("abcd") + "\n");
print(regexp("colou?r").match("color") + " " + regexp("colou?r").match("colour") + "\n");
print(regexp("(ab)*c").match("ababc") + " " + regexp("a{2,3}").match("aaaa") + " " + regexp("a{2,3}").match("aaa") + "\n");
print(regexp("cat|dog").match("dog") + " " + regexp("[^0-9]+").match("abc") + " " + regexp("\\w+\\s\\w+").match("hi there") + "\n");
local words = regexp("\\b\\w");
local s = "the quick fox", pos = 0, found = [];
while (true) {
  local w = words.search(s, pos);
  if (w == null) break;
  found.push(s.slice(w.begin, w.end));
  pos = w.end;
}
foreach (f in found) print(f);
print("\n");
try { regexp("(unclosed"); } catch (e) { print(e + "\n"); }
print(typeof regexp("x") + "\n");
print(escape("a\tb\"c\n") + " " + startswith("squirrel", "squ") + " " + endswith("squirrel", "rel") + " " + endswith("a", "abc") + "\n");
local deep = "";
for (local i = 0; i < 2000; i++) deep += "(";
try { regexp(deep + "a"); } catch (e) { print(e + "\n"); }
print(regexp("((((a))))").capture("a").len() + "\n");
class NotARegexp {}
try { regexp("a").match.call(NotARegexp(), "a"); } catch (e) { print(e + "\n"); }
