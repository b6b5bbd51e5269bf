// foreach over a class yields every member: methods, static members and fields with their values
class Base {
  hp = 10;
  name = "base";
  static kind = "thing";
  function describe() { return name + " " + hp; }
}
class Hero extends Base {
  speed = 2.5;
  function run() { return speed; }
}
foreach (c in [Base, Hero]) {
  local seen = [];
  foreach (k, v in c) seen.push(k + "=" + (typeof v == "function" ? "function" : v));
  seen.sort();
  local line = "";
  foreach (s in seen) line += s + " ";
  print(line + "\n");
}
print(Hero.hp + " " + Hero.kind + " " + Hero().describe() + "\n");
