// VOXRISE sounds: loads the samples and the music, and maps every sound event to the channel
// that plays it. Runs at start and again whenever this file changes (over the globals of its
// earlier run). The game pans and starts the channel that an event's function returns; 0 is
// silence.

local function sample(name, max) {
  return load_sample("sound/" + name, max, 0);
}

// A channel of the sample at the volume, or 0 when none is free.
local function channel(s, volume) {
  local c = get_channel(s);
  if (c != 0) set_channel_volume(c, volume);
  return c;
}

// A channel at a volume picked between low and high, so repeated sounds differ a little.
local function vary(s, low, high) {
  return channel(s, low + (high - low) * (game_rnd() % 1000) / 1000.0);
}

local shoot = sample("shoot.wav", 4);
local jump = sample("jump.wav", 3);
local hurt = sample("hurt.wav", 2);
local dead = sample("dead.wav", 1);
local gameOver = sample("game_over.wav", 1);
local spot = sample("spot.wav", 3);
local enemyHurt = sample("enemy_hurt.wav", 4);
local enemyDead = sample("enemy_dead.wav", 4);
local wall = sample("wall.wav", 6);
local ping = sample("ping.wav", 4);
local elevator = sample("elevator.wav", 1);
local upgradeScreen = sample("upgrade_screen.wav", 1);
local plus = sample("plus.wav", 2);
local minus = sample("minus.wav", 2);
local accept = sample("accept.wav", 1);
local startLevel = sample("start_level.wav", 1);
local endScreen = sample("end.wav", 1);
local newGame = sample("new_game.wav", 1);
local explode = sample("explode.wav", 4);
local heart = sample("heart.wav", 2);
local bonusUp = sample("bonus_up.wav", 2);
local clank = sample("clank.wav", 3);
local partExplode = sample("part_explode.wav", 3);
local bossDead = sample("boss_dead.wav", 1);
local alarm = sample("alarm.wav", 1);
local bossShoot = sample("boss_shoot.wav", 3);
local bombDrop = sample("bomb_drop.wav", 2);
local bossDying = sample("boss_dying.wav", 1);

// the title music repeats from its start
local music = load_music("sound/music.wav", 0.0);
local musicVolume = 0.5;

events <- {
  hero_shoot = function() { return vary(shoot, 0.45, 0.55); },
  hero_jump = function() { return channel(jump, 0.6); },
  hero_hurt = function() { return channel(hurt, 0.9); },
  hero_dead = function() { return channel(dead, 0.9); },
  game_over = function() { return channel(gameOver, 0.8); },
  enemy_spots_hero = function() { return vary(spot, 0.4, 0.6); },
  enemy_hurt = function() { return vary(enemyHurt, 0.6, 0.8); },
  enemy_dead = function() { return vary(enemyDead, 0.7, 0.9); },
  bullet_destroys_wall = function() { return vary(wall, 0.35, 0.5); },
  bullet_hits_indestructible = function() { return vary(ping, 0.3, 0.4); },
  voxrise_elevator = function() { return channel(elevator, 0.8); },
  upgrade_screen = function() { return channel(upgradeScreen, 0.7); },
  upgrade_plus = function() { return channel(plus, 0.6); },
  upgrade_minus = function() { return channel(minus, 0.6); },
  upgrade_accept = function() { return channel(accept, 0.7); },
  start_level = function() {
    fade_out_and_stop(music, 500);
    return channel(startLevel, 0.7);
  },
  title_screen = function() {
    set_channel_volume(music, musicVolume);
    return music;
  },
  end_demo_screen = function() { return channel(endScreen, 0.8); },
  new_game = function() {
    fade_out_and_stop(music, 800);
    return channel(newGame, 0.7);
  },
  barrel_explode = function() { return vary(explode, 0.85, 1.0); },
  bonus_heart = function() { return channel(heart, 0.7); },
  bonus_up = function() { return channel(bonusUp, 0.7); },
  boss_part_damaged = function() { return channel(clank, 0.7); },
  boss_part_explode = function() { return vary(partExplode, 0.8, 0.95); },
  boss_dead = function() { return channel(bossDead, 1.0); },
  boss1_activated = function() { return channel(alarm, 0.7); },
  boss1_shoot = function() { return vary(bossShoot, 0.6, 0.7); },
  boss1_drop_bomb = function() { return channel(bombDrop, 0.6); },
  boss1_dying = function() { return channel(bossDying, 0.9); },
};
