"use strict";
// The remote page: shows the state the box sends over the WebSocket and sends its commands back.
(() => {
  const BEATS_PER_BAR = 4;
  const RETRY_FIRST_MS = 500;  // first wait before connecting again
  const RETRY_MAX_MS = 8000;   // the wait doubles up to this

  const el = (id) => document.getElementById(id);
  const badge = el("badge"), tempo = el("tempo"), note = el("note"), list = el("outputs");
  const levelText = el("levelText"), silentChannel = el("silentChannel");
  const turn = el("turn");
  const marks = Array.from(el("marks").children);
  const form = el("tempoForm"), input = el("tempoInput"), tempoError = el("tempoError");
  const tempoButtons = [el("tap"), el("half"), el("double"), el("tempoSet")];
  const resync = el("resync");
  const rangeAuto = el("rangeAuto"), rangeText = el("rangeText");

  let socket = null;
  let open = false;
  let state = null;    // the latest state received
  let beat = null;     // {anchorMs, periodMs, nextPlace}: the next beat on the page's clock
  let retryMs = RETRY_FIRST_MS;
  let retryAtMs = 0;
  let retryTimer = 0;
  let countdownTimer = 0;
  let range = null;    // the tempos the box takes, from its state
  let runRange = null; // {auto, loBpm, text}: the octave the run reads the tempo in; none while idle

  // The socket of the page's own host and token: /ws?token=T beside /?token=T.
  function socketUrl() {
    const token = new URLSearchParams(location.search).get("token");
    const query = token === null ? "" : "?token=" + encodeURIComponent(token);
    return (location.protocol === "https:" ? "wss:" : "ws:") + "//" + location.host + "/ws" + query;
  }

  function send(message) {
    if (!open) return false;
    socket.send(JSON.stringify(message));
    return true;
  }

  // --- What the page shows -------------------------------------------------------------------

  function setBadge(text, key) {
    badge.textContent = text;
    badge.dataset.state = key;
  }

  function setNote(text, isError) {
    note.textContent = text;
    note.classList.toggle("error", isError);
  }

  function setEnabled() {
    const running = open && state !== null && state.running;
    resync.disabled = !open;
    for (const b of tempoButtons) b.disabled = !running;
    input.disabled = !running;
    rangeAuto.disabled = !running || runRange === null;
  }

  function showRange() {
    rangeText.textContent = runRange === null ? "—" : runRange.text;
    rangeAuto.setAttribute("aria-pressed", runRange !== null && runRange.auto ? "true" : "false");
  }

  function outputRow(o) {
    const li = document.createElement("li");
    li.dataset.kind = o.kind;
    const name = document.createElement("span");
    name.className = "output-name";
    name.textContent = o.name;
    const health = document.createElement("span");
    health.className = "output-health" + (o.state === "ok" ? "" : " bad");
    health.textContent = o.text;
    li.append(name, health);
    return li;
  }

  function showOutputs(outputs) {
    if (!outputs.length) {
      const li = document.createElement("li");
      li.className = "none";
      li.textContent = "None";
      list.replaceChildren(li);
      return;
    }
    list.replaceChildren(...outputs.map(outputRow));
  }

  function showState(s, arrivedMs) {
    state = s;
    range = s.tempoRange || null;
    runRange = s.running && s.range ? s.range : null;
    showRange();
    tempo.textContent = s.tempo;
    tempo.classList.toggle("off", !s.running);
    setBadge(s.badge, s.stateKey);
    if (s.error) setNote(s.error, true);
    else setNote(s.note, false);
    showOutputs(s.outputs || []);
    levelText.textContent = s.level ? s.level.text : "—";
    silentChannel.textContent = s.silentChannel || "";
    silentChannel.hidden = !s.silentChannel;
    // The bar's 1 and the latest breakdown, drop or phrase.
    turn.textContent = !s.running ? "Bar —" : "Bar " + s.bar + (s.turn ? " · " + s.turn.text : "");
    if (s.beat && s.beat.usable && s.beat.periodSec > 0) {
      beat = { anchorMs: arrivedMs + s.beat.nextInSec * 1000, periodMs: s.beat.periodSec * 1000,
               nextPlace: s.beat.nextPlace };
    } else {
      beat = null;
    }
    if (input.placeholder !== s.tempo && s.running) input.placeholder = s.tempo;
    setEnabled();
  }

  // --- The beat marks, timed here from the grid ------------------------------------------------

  function litPlace(nowMs) {
    if (!open || beat === null) return 0;
    // Beats since the anchor; before it, the beat before the next one is running.
    const k = Math.floor((nowMs - beat.anchorMs) / beat.periodMs);
    const place = (((beat.nextPlace - 1 + k) % BEATS_PER_BAR) + BEATS_PER_BAR) % BEATS_PER_BAR;
    return place + 1;
  }

  let shownPlace = -1;
  function frame(nowMs) {
    const place = litPlace(nowMs);
    if (place !== shownPlace) {
      shownPlace = place;
      marks.forEach((m, i) => m.classList.toggle("lit", i + 1 === place));
      el("marks").dataset.lit = String(place);
    }
    requestAnimationFrame(frame);
  }

  // --- The connection ----------------------------------------------------------------------------

  function showDisconnected() {
    const left = Math.max(0, Math.ceil((retryAtMs - Date.now()) / 1000));
    setBadge("Disconnected", "disconnected");
    setNote(left > 0 ? "Disconnected — retrying in " + left + " s" : "Disconnected — retrying…", true);
    tempo.classList.add("off");
  }

  function connect() {
    clearTimeout(retryTimer);
    clearInterval(countdownTimer);
    let ws;
    try {
      ws = new WebSocket(socketUrl());
    } catch (e) {
      scheduleRetry();
      return;
    }
    socket = ws;
    ws.onopen = () => {
      if (socket !== ws) return;
      open = true;
      retryMs = RETRY_FIRST_MS;
      document.body.classList.remove("offline");
      setBadge("Connected", "connecting");
      setNote("Waiting for the box…", false);
      setEnabled();
    };
    ws.onmessage = (event) => {
      if (socket !== ws) return;
      let s;
      try {
        s = JSON.parse(event.data);
      } catch (e) {
        return;  // not a state: nothing to show
      }
      if (s && typeof s === "object" && typeof s.tempo === "string") showState(s, performance.now());
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      open = false;
      beat = null;
      document.body.classList.add("offline");
      setEnabled();
      scheduleRetry();
    };
    ws.onerror = () => {};  // a close follows
  }

  function scheduleRetry() {
    retryAtMs = Date.now() + retryMs;
    retryTimer = setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, RETRY_MAX_MS);
    showDisconnected();
    clearInterval(countdownTimer);
    countdownTimer = setInterval(showDisconnected, 250);
  }

  // --- The controls -----------------------------------------------------------------------------

  // Each control names its command in data-command, as the box's table of commands names it; a
  // plain button sends it when clicked.
  const commandOf = (node) => node.dataset.command;
  const tap = el("tap");
  for (const b of document.querySelectorAll("button[data-command]")) {
    if (b !== tap && b !== rangeAuto) b.addEventListener("click", () => send({ command: commandOf(b) }));
  }
  rangeAuto.addEventListener("click", () => {
    if (runRange !== null) send({ command: commandOf(rangeAuto), auto: !runRange.auto });
  });
  // A tap counts when the finger lands, not when it lifts; a key press comes as a click alone.
  tap.addEventListener("pointerdown", (e) => {
    if (e.button === 0 && !tap.disabled) send({ command: commandOf(tap) });
  });
  tap.addEventListener("click", (e) => {
    if (e.detail === 0) send({ command: commandOf(tap) });
  });

  function tempoProblem(text) {
    const t = text.trim().replace(",", ".");
    if (!/^[0-9]+(\.[0-9]*)?$|^\.[0-9]+$/.test(t)) return { error: "Type a tempo in BPM, like 128.5" };
    const bpm = Number(t);
    if (range === null) return { error: "Waiting for the box…" };
    if (!(bpm >= range.min && bpm <= range.max)) return { error: "The tempo must be " + range.min + "–" + range.max + " BPM" };
    return { bpm };
  }

  function showTempoError(text) {
    tempoError.textContent = text;
    input.setAttribute("aria-invalid", text ? "true" : "false");
  }

  form.addEventListener("submit", (e) => {
    e.preventDefault();
    const r = tempoProblem(input.value);
    if (r.error) {
      showTempoError(r.error);
      return;
    }
    if (send({ command: commandOf(form), bpm: r.bpm })) {
      showTempoError("");
      input.value = "";
      input.blur();
    }
  });
  input.addEventListener("input", () => showTempoError(""));

  requestAnimationFrame(frame);
  connect();
})();
