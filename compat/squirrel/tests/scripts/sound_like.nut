// the shape of a sound script: natives registered in the root, a table of event functions
// that pick and play channels, state kept across calls
if (!("load_sample" in getroottable())) {
  local next = 100;
  ::load_sample <- function(path, max, flags) { next++; print("load " + path + " " + max + " " + flags + "\n"); return next; };
  ::get_channel <- function(sample) { return sample * 10; };
  ::play_channel <- function(ch, restart) { return true; };
  ::set_channel_volume <- function(ch, vol) { return vol >= 0.0; };
  ::game_rnd <- function() { return 12345; };
}
const SND_3D = 1;
const SND_LOOP = 2;
local jump = load_sample("sound/jump.wav", 4, SND_3D);
local steps = [load_sample("sound/step1.wav", 2, 0), load_sample("sound/step2.wav", 2, 0)];
local lastStep = 0;
events <- {
  jump = function() { return get_channel(jump); },
  step = function() {
    lastStep = (lastStep + 1) % steps.len();
    local ch = get_channel(steps[lastStep]);
    set_channel_volume(ch, 0.5 + (game_rnd() % 100) / 200.0);
    return ch;
  },
  silent = function() { return 0; },
  pick = function() { return get_channel(steps[game_rnd() % steps.len()]); }
};
foreach (name in ["jump", "step", "step", "step", "silent", "pick"]) print(name + " -> " + events[name].call(events) + "\n");
