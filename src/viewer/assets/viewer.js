// The event log viewer page: the range frame, the selection and view filter
// forms, the list (rows paged from the server, only the visible ones in the
// document), acknowledgement, printing and the Excel export. Every text from
// the server reaches the page through textContent, never as markup.
'use strict';

const ROW_HEIGHT = 22;
const PAGE_ROWS = 200;
const POLL_MS = 2000;
// A page that shows a closed range, or is hidden, still asks now and then:
// the server keeps the sessions of pages that ask.
const KEEPALIVE_MS = 30000;
const SEARCH_DELAY_MS = 300;
const PRINT_MAX_ROWS = 20000;
const PREFS_KEY = 'nuv2xls.viewer';
// The date column holds "dd.mm.yyyy hh:nn:ss.zzz" whole.
const DEFAULT_WIDTHS = [70, 200, 320, 200, 170, 130, 220];

const state = {
  token: '', meta: null, version: -1, shown: 0, loaded: 0, growing: false,
  cache: new Map(), pending: new Set(), selected: new Set(), anchor: -1,
  sort: { column: -1, descending: false }, widths: DEFAULT_WIDTHS.slice(), busy: false,
  all: false, cursor: -1, keyRange: null, selection: [], lastQuery: null, lastAsk: 0, reopening: null,
  searchTimer: 0, alarmSignals: 0,
};

const $ = (id) => document.getElementById(id);

function node(tag, props, text) {
  const e = document.createElement(tag);
  if (props) for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v; else if (k in e) e[k] = v; else e.setAttribute(k, v);
  }
  if (text !== undefined) e.textContent = text;
  return e;
}

function showMessage(text, kind) {
  const m = $('message');
  m.textContent = text || '';
  m.className = 'message' + (kind === 'info' ? ' info' : '');
  m.hidden = !text;
}

function loadPrefs() {
  try { return JSON.parse(localStorage.getItem(PREFS_KEY)) || {}; } catch (e) { return {}; }
}
function savePrefs(change) {
  const prefs = Object.assign(loadPrefs(), change);
  try { localStorage.setItem(PREFS_KEY, JSON.stringify(prefs)); } catch (e) { /* storage full or off */ }
}

async function api(path, body, retried) {
  const headers = { 'Content-Type': 'application/json', 'X-Page-Token': state.token };
  state.lastAsk = Date.now();
  const res = await fetch(path, { method: 'POST', headers, body: JSON.stringify(body || {}), credentials: 'same-origin' });
  const type = res.headers.get('Content-Type') || '';
  if (res.ok && /^(application\/vnd\.ms-excel|application\/vnd\.openxmlformats|text\/csv)/.test(type)) return res;
  let data;
  try { data = await res.json(); } catch (e) { data = { error: 'Ответ сервера не прочитан (' + res.status + ')' }; }
  if (res.status === 401) location.replace('/login.html');
  if (!res.ok) {
    // The server no longer has this page's session (closed to free memory,
    // or the program restarted): a new one, the last query again, then this request.
    if (data.page && !retried && path !== '/api/session') {
      await reopenSession(path === '/api/query');
      return api(path, body, true);
    }
    const error = new Error(data.error || ('Ошибка ' + res.status));
    error.status = res.status;
    throw error;
  }
  return data;
}

function reopenSession(queryFollows) {
  if (!state.reopening) {
    state.reopening = (async () => {
      const meta = await openSession();
      state.token = meta.token;
      if (state.lastQuery && !queryFollows) applyStatus(await api('/api/query', state.lastQuery, true));
      showMessage(state.lastQuery ? 'Сеанс страницы открыт заново, запрос выполнен повторно'
        : 'Сеанс страницы открыт заново', 'info');
    })().finally(() => { state.reopening = null; });
  }
  return state.reopening;
}

// ---- filter forms -------------------------------------------------------

function checkBox(name, caption, prefix) {
  const label = node('label');
  const box = node('input', { type: 'checkbox', id: prefix + name });
  box.dataset.name = name;
  label.append(box, ' ' + caption);
  return label;
}

function buildForm(container, form, prefix) {
  container.textContent = '';
  const group = (caption) => { const f = node('fieldset'); f.append(node('legend', null, caption)); container.append(f); return f; };
  const types = group('Типы событий');
  form.types.forEach((c) => types.append(checkBox(c.name, c.caption, prefix)));
  const importance = group('Важность');
  form.importance.forEach((c) => importance.append(checkBox(c.name, c.caption, prefix)));
  const ext = group('Расширенный фильтр');
  form.other.forEach((c) => ext.append(checkBox(c.name, c.caption, prefix)));
  const choiceCaptions = { ApplyOrder: 'Порядок применения', MatchArea: 'Область сравнения' };
  form.choices.forEach((c) => {
    const f = group(choiceCaptions[c.name] || c.name);
    c.items.forEach((item, i) => {
      const label = node('label');
      const radio = node('input', { type: 'radio', name: prefix + c.name, value: String(i), id: prefix + c.name + i });
      radio.dataset.name = c.name;
      label.append(radio, ' ' + item);
      f.append(label);
    });
  });
  form.lists.forEach((l) => {
    const f = group(l.caption);
    const area = node('textarea', { id: prefix + l.name, spellcheck: false });
    area.dataset.name = l.name;
    f.append(area);
  });
  const classes = group(form.classes.caption);
  const list = node('div', { class: 'classes', id: prefix + form.classes.name });
  form.classes.items.forEach((caption, i) => {
    const label = node('label');
    const box = node('input', { type: 'checkbox', id: prefix + 'class' + i });
    box.dataset.classIndex = String(i);
    label.append(box, ' ' + caption);
    list.append(label);
  });
  classes.append(list);
}

function readForm(container) {
  const out = {};
  container.querySelectorAll('input[type=checkbox][data-name]').forEach((b) => { out[b.dataset.name] = b.checked; });
  container.querySelectorAll('input[type=radio][data-name]:checked').forEach((r) => { out[r.dataset.name] = Number(r.value); });
  container.querySelectorAll('textarea[data-name]').forEach((a) => {
    out[a.dataset.name] = a.value === '' ? [] : a.value.split('\n');
  });
  out.clbClasses = Array.from(container.querySelectorAll('input[data-class-index]')).map((b) => b.checked);
  return out;
}

function writeForm(container, values) {
  if (!values) return;
  container.querySelectorAll('input[type=checkbox][data-name]').forEach((b) => {
    if (typeof values[b.dataset.name] === 'boolean') b.checked = values[b.dataset.name];
  });
  container.querySelectorAll('input[type=radio][data-name]').forEach((r) => {
    if (typeof values[r.dataset.name] === 'number') r.checked = Number(r.value) === values[r.dataset.name];
  });
  container.querySelectorAll('textarea[data-name]').forEach((a) => {
    if (Array.isArray(values[a.dataset.name])) a.value = values[a.dataset.name].join('\n');
  });
  const classes = container.querySelectorAll('input[data-class-index]');
  if (Array.isArray(values.clbClasses) && values.clbClasses.length === classes.length)
    classes.forEach((b, i) => { b.checked = values.clbClasses[i]; });
}

// ---- the list -------------------------------------------------------------

function buildHeader() {
  const row = $('headRow');
  row.textContent = '';
  state.meta.columns.forEach((caption, i) => {
    const th = node('th', { id: 'col' + i }, caption);
    th.dataset.column = String(i);
    const grip = node('span', { class: 'grip' });
    grip.addEventListener('mousedown', (e) => startResize(e, i));
    grip.addEventListener('click', (e) => e.stopPropagation());
    th.append(grip);
    th.addEventListener('click', () => sortBy(i));
    row.append(th);
  });
  applyWidths();
  markSort();
}

function applyWidths() {
  for (const id of ['headCols', 'rowCols']) {
    const group = $(id);
    group.textContent = '';
    state.widths.forEach((w) => { const c = node('col'); c.style.width = w + 'px'; group.append(c); });
  }
  const total = state.widths.reduce((a, b) => a + b, 0);
  $('listHead').style.width = total + 'px';
  $('listRows').style.width = total + 'px';
}

function startResize(event, column) {
  event.preventDefault();
  event.stopPropagation();
  const x0 = event.clientX, w0 = state.widths[column];
  const move = (e) => { state.widths[column] = Math.max(30, w0 + e.clientX - x0); applyWidths(); };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    savePrefs({ widths: state.widths });
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

function markSort() {
  document.querySelectorAll('#headRow th').forEach((th) => {
    const c = Number(th.dataset.column);
    th.classList.toggle('sorted-asc', c === state.sort.column && !state.sort.descending);
    th.classList.toggle('sorted-desc', c === state.sort.column && state.sort.descending);
  });
}

function applyStatus(status) {
  const changed = status.version !== state.version;
  state.version = status.version;
  state.shown = status.shown;
  state.loaded = status.loaded;
  state.growing = status.growing;
  $('growing').hidden = !status.growing;
  $('counts').textContent = 'Показано: ' + status.shown + ' из ' + status.loaded;
  $('unacked').textContent = 'Неквитировано: ' + status.unacknowledged;
  $('unacked').classList.toggle('some', status.unacknowledged > 0);
  state.selection = status.selection || [];
  $('spacer').style.height = (status.shown * ROW_HEIGHT) + 'px';
  if (changed) {
    state.cache.clear();
    state.pending.clear();
  }
  if (state.cursor >= status.shown) state.cursor = status.shown - 1;
  render();
}

function fetchPage(page) {
  if (state.pending.has(page)) return;
  state.pending.add(page);
  const version = state.version;
  api('/api/rows', { offset: page * PAGE_ROWS, count: PAGE_ROWS }).then((data) => {
    state.pending.delete(page);
    if (data.version !== version) { applyStatus(data); return; }
    if (version !== state.version) return;
    state.cache.set(page, data.rows);
    render();
  }).catch((e) => { state.pending.delete(page); showMessage(e.message); });
}

function rowAt(index) {
  const page = state.cache.get(Math.floor(index / PAGE_ROWS));
  return page ? page[index % PAGE_ROWS] : undefined;
}

function render() {
  const body = $('listBody');
  const first = Math.max(0, Math.floor(body.scrollTop / ROW_HEIGHT) - 5);
  const last = Math.min(state.shown, first + Math.ceil(body.clientHeight / ROW_HEIGHT) + 10);
  const tbody = node('tbody', { id: 'rows' });
  for (let i = first; i < last; ++i) {
    const row = rowAt(i);
    if (!row) { fetchPage(Math.floor(i / PAGE_ROWS)); tbody.append(placeholderRow(i)); continue; }
    if (state.keyRange && i >= state.keyRange[0] && i <= state.keyRange[1]) state.selected.add(row.id);
    const selected = state.all || state.selected.has(row.id);
    const tr = node('tr', { class: 'imp' + row.importance + (row.acknowledged ? ' ack' : '') + (row.late ? ' late' : '') +
      (selected ? ' sel' : '') + (i === state.cursor ? ' cursor' : '') });
    if (row.late) tr.title = 'Событие пришло позже более поздних';
    tr.dataset.id = String(row.id);
    tr.dataset.index = String(i);
    row.cells.forEach((text) => tr.append(node('td', { title: text }, text)));
    tbody.append(tr);
  }
  $('rows').replaceWith(tbody);
  $('listRows').style.transform = 'translateY(' + (first * ROW_HEIGHT) + 'px)';
  $('listHead').style.transform = 'translateX(' + (-body.scrollLeft) + 'px)';
}

function placeholderRow(index) {
  const tr = node('tr', { class: 'loading' });
  tr.dataset.index = String(index);
  state.meta.columns.forEach(() => tr.append(node('td', null, '…')));
  return tr;
}

function selectRow(event) {
  const tr = event.target.closest('tr[data-id]');
  if (!tr) return;
  const id = Number(tr.dataset.id), index = Number(tr.dataset.index);
  state.all = false;
  state.keyRange = null;
  state.cursor = index;
  if (event.shiftKey && state.anchor >= 0) {
    const [a, b] = [Math.min(state.anchor, index), Math.max(state.anchor, index)];
    if (!event.ctrlKey) state.selected.clear();
    for (let i = a; i <= b; ++i) { const r = rowAt(i); if (r) state.selected.add(r.id); }
  } else if (event.ctrlKey || event.metaKey) {
    if (state.selected.has(id)) state.selected.delete(id); else state.selected.add(id);
    state.anchor = index;
  } else {
    state.selected.clear();
    state.selected.add(id);
    state.anchor = index;
  }
  render();
}

// The keyboard over the list: arrows (with Shift to extend), Page Up/Down,
// Home/End, Ctrl+A for every row shown, the space bar to acknowledge.
function listKey(event) {
  const page = Math.max(1, Math.floor($('listBody').clientHeight / ROW_HEIGHT) - 1);
  const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -Infinity, End: Infinity };
  if (event.key === 'a' && (event.ctrlKey || event.metaKey) || event.key === 'A' && event.ctrlKey) {
    event.preventDefault();
    state.all = true;
    state.keyRange = null;
    render();
    return;
  }
  if (event.key === ' ') {
    event.preventDefault();
    acknowledge(false);
    return;
  }
  if (!(event.key in moves) || state.shown === 0) return;
  event.preventDefault();
  const to = Math.min(state.shown - 1, Math.max(0, (state.cursor < 0 ? -1 : state.cursor) + moves[event.key]));
  moveCursor(to, event.shiftKey);
}

function moveCursor(index, extend) {
  state.all = false;
  if (!extend || state.anchor < 0) state.anchor = index;
  state.cursor = index;
  state.selected.clear();
  state.keyRange = [Math.min(state.anchor, index), Math.max(state.anchor, index)];
  const body = $('listBody');
  const top = index * ROW_HEIGHT;
  if (top < body.scrollTop) body.scrollTop = top;
  else if (top + ROW_HEIGHT > body.scrollTop + body.clientHeight) body.scrollTop = top + ROW_HEIGHT - body.clientHeight;
  render();
}

// ---- actions --------------------------------------------------------------

async function run(action) {
  if (state.busy) return;
  state.busy = true;
  document.body.classList.add('busy');
  try { await action(); } catch (e) { showMessage(e.message); } finally {
    state.busy = false;
    document.body.classList.remove('busy');
  }
}

function viewRequest() {
  return { viewFilter: readForm($('viewForm')), viewFilterOn: $('viewFilterOn').checked };
}

function query() {
  return run(async () => {
    const body = Object.assign({
      start: $('rangeStart').value.trim(), end: $('rangeEnd').value.trim(),
      filter: readForm($('selectionForm')), recordLimit: Number($('recordLimit').value),
      newestFirst: $('newestFirst').checked, sort: state.sort,
    }, viewRequest());
    savePrefs({ filter: body.filter, viewFilter: body.viewFilter, viewFilterOn: body.viewFilterOn,
      recordLimit: body.recordLimit, newestFirst: body.newestFirst,
      lastQuery: { start: body.start, end: body.end, template: $('rangeTemplate').value } });
    body.search = $('search').value;
    showMessage('Запрос…', 'info');
    state.selected.clear();
    state.all = false;
    state.keyRange = null;
    state.cursor = -1;
    $('listBody').scrollTop = 0;
    try {
      applyStatus(await api('/api/query', body));
      state.lastQuery = body;
      if (body.search) applyStatus(await api('/api/view', { search: body.search }));
      showMessage('');
    } catch (e) {
      showMessage(e.message);
      try { applyStatus(await api('/api/rows', { offset: 0, count: 1 })); } catch (ignored) { /* keep the message */ }
    }
  });
}

function sortBy(column) {
  if (state.sort.column === column) state.sort.descending = !state.sort.descending;
  else state.sort = { column, descending: false };
  markSort();
  savePrefs({ sort: state.sort });
  return run(async () => applyStatus(await api('/api/view', { sort: state.sort })));
}

function applyView() {
  const request = viewRequest();
  savePrefs({ viewFilter: request.viewFilter, viewFilterOn: request.viewFilterOn });
  return run(async () => {
    applyStatus(await api('/api/view', request));
    showMessage('');
  });
}

function operatorName() {
  const name = $('operator').value.trim();
  if (!name) {
    $('operator').focus();
    throw new Error('Укажите имя оператора (поле «Оператор» вверху страницы)');
  }
  localStorage.setItem('nuv2xls.operator', name);
  return name;
}

function acknowledge(all) {
  return run(async () => {
    const op = operatorName();
    let body;
    if (all) body = { all: true, operator: op };
    else if (state.all) body = { shown: true, operator: op };
    else {
      if (state.selected.size === 0) throw new Error('Выберите события для квитирования');
      body = { ids: Array.from(state.selected), operator: op };
    }
    const result = await api('/api/ack', body);
    applyStatus(result);
    showMessage(result.acknowledged === 0 && all ? 'Нет неквитированных событий'
      : 'Квитировано событий: ' + result.acknowledged, 'info');
  });
}

async function listFilters(selected) {
  const data = await api('/api/filters/list', {});
  const select = $('filterNames');
  select.textContent = '';
  data.names.forEach((name) => select.append(node('option', { value: name }, name)));
  if (selected !== undefined) select.value = selected;
}

function loadFilter() {
  return run(async () => {
    const name = $('filterNames').value;
    if (!name) throw new Error('Нет фильтров в Reports/Filters');
    const data = await api('/api/filters/load', { name, filter: readForm($('selectionForm')) });
    writeForm($('selectionForm'), data.filter);
    $('filterName').value = name;
    savePrefs({ filter: data.filter });
    showMessage('Загружен фильтр: ' + name, 'info');
  });
}

function saveFilter() {
  return run(async () => {
    const name = $('filterName').value.trim();
    await api('/api/filters/save', { name, filter: readForm($('selectionForm')) });
    await listFilters(name);
    showMessage('Сохранен фильтр: ' + name, 'info');
  });
}

function exportList(format) {
  return run(async () => {
    const res = await api('/api/export', { format });
    const blob = await res.blob();
    const link = node('a', { href: URL.createObjectURL(blob), download: 'events.' + format });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    let note = '';
    if (res.headers.get('X-Export-Cut') === '1')
      note = format === 'xls' ? ' (лист .xls вмещает не больше строк; все войдут в .xlsx)'
        : ' (лист вмещает не больше строк)';
    showMessage((format === 'csv' ? 'В CSV' : 'В Excel') + ' записано строк: ' + res.headers.get('X-Export-Rows') + note,
      'info');
  });
}

function printList() {
  return run(async () => {
    const count = Math.min(state.shown, PRINT_MAX_ROWS);
    const rows = [];
    for (let offset = 0; offset < count; offset += 2000)
      rows.push(...(await api('/api/rows', { offset, count: Math.min(2000, count - offset) })).rows);
    const area = $('printArea');
    area.textContent = '';
    area.append(node('h2', null, 'Журнал событий ' + (state.meta.server || '')));
    // The range and the filter the rows were selected with, as the server has them.
    state.selection.forEach((line) => area.append(node('p', null, line)));
    area.append(node('p', null, 'Время: ' + (state.meta.timeZone || '')));
    if (state.shown > count) area.append(node('p', null, 'Напечатаны первые ' + count + ' из ' + state.shown + ' строк'));
    const table = node('table');
    const head = node('tr');
    state.meta.columns.forEach((c) => head.append(node('th', null, c)));
    const thead = node('thead');
    thead.append(head);
    table.append(thead);
    const body = node('tbody');
    rows.forEach((row) => {
      const tr = node('tr', { class: 'imp' + row.importance + (row.acknowledged ? ' ack' : '') });
      row.cells.forEach((text) => tr.append(node('td', null, text)));
      body.append(tr);
    });
    table.append(body);
    area.append(table);
    window.print();
  });
}

async function chooseTemplate() {
  const id = $('rangeTemplate').value;
  savePrefs({ template: id });
  if (!id) return;
  await run(async () => {
    const range = await api('/api/range', { template: id });
    $('rangeStart').value = range.start;
    $('rangeEnd').value = range.end;
  });
}

function poll() {
  if (state.busy || state.reopening) return;
  const live = state.growing && !document.hidden;
  if (!live && Date.now() - state.lastAsk < KEEPALIVE_MS) return;
  api('/api/poll', {}).then((status) => {
    if (status.version !== state.version) applyStatus(status);
    if (status.alarms > 0 && state.growing) signalAlarm(status.alarms);
  }).catch((e) => showMessage(e.message));
}

// A new Аварийные event while the range ends now: a flash and a tone, if chosen.
function signalAlarm(count) {
  if (!$('alarmSignal').checked) return;
  state.alarmSignals += count;
  document.body.classList.add('alarm-flash');
  setTimeout(() => document.body.classList.remove('alarm-flash'), 3000);
  try {
    const audio = new (window.AudioContext || window.webkitAudioContext)();
    const tone = audio.createOscillator();
    tone.frequency.value = 880;
    tone.connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + 0.4);
    tone.onended = () => audio.close();
  } catch (e) { /* no sound on this station */ }
}

function searchSoon() {
  clearTimeout(state.searchTimer);
  state.searchTimer = setTimeout(() => run(async () => {
    applyStatus(await api('/api/view', { search: $('search').value }));
  }), SEARCH_DELAY_MS);
}

// ---- start ------------------------------------------------------------------

async function openSession() {
  return api('/api/session', {});
}

// Logged in: the name is the login's, not typed.
function showOperator(meta) {
  if (!meta.login) return;
  $('operator').value = meta.operator;
  $('operator').readOnly = true;
  $('btnLogout').hidden = false;
  $('btnLogout').addEventListener('click', () => api('/api/logout', {}).finally(() => location.replace('/login.html')));
}

function buildLegend() {
  const legend = $('legend');
  legend.textContent = '';
  state.meta.form.importance.forEach((c, i) => legend.append(node('span', { class: 'imp' + (i + 2) }, c.caption)));
  legend.append(node('span', { class: 'ack' }, 'квитировано'));
  legend.append(node('span', { class: 'late', title: 'Событие пришло позже более поздних' }, 'опоздавшее'));
}

async function start() {
  let meta;
  try { meta = await openSession(); } catch (e) { showMessage(e.message); return; }
  state.meta = meta;
  state.token = meta.token;
  $('serverName').textContent = meta.server;
  $('timeZone').textContent = 'Время: ' + meta.timeZone;
  buildForm($('selectionForm'), meta.form, 'sel-');
  buildForm($('viewForm'), meta.form, 'view-');
  writeForm($('selectionForm'), meta.filter);
  writeForm($('viewForm'), meta.viewFilter);
  meta.templates.forEach((t) => $('rangeTemplate').append(node('option', { value: t.id }, t.caption)));

  const prefs = loadPrefs();
  if (Array.isArray(prefs.widths) && prefs.widths.length === meta.columns.length) state.widths = prefs.widths;
  if (prefs.sort && typeof prefs.sort.column === 'number') state.sort = prefs.sort;
  writeForm($('selectionForm'), prefs.filter);
  writeForm($('viewForm'), prefs.viewFilter);
  $('viewFilterOn').checked = !!prefs.viewFilterOn;
  if (prefs.recordLimit !== undefined) $('recordLimit').value = String(prefs.recordLimit);
  $('newestFirst').checked = !!prefs.newestFirst;
  $('alarmSignal').checked = !!prefs.alarmSignal;
  $('operator').value = localStorage.getItem('nuv2xls.operator') || '';
  showOperator(meta);
  buildHeader();
  buildLegend();

  $('operator').addEventListener('change', () => localStorage.setItem('nuv2xls.operator', $('operator').value.trim()));
  $('rangeTemplate').addEventListener('change', chooseTemplate);
  $('reqBtn').addEventListener('click', query);
  $('btnApplyView').addEventListener('click', applyView);
  $('viewFilterOn').addEventListener('change', applyView);
  $('btnAck').addEventListener('click', () => acknowledge(false));
  $('btnAckAll').addEventListener('click', () => acknowledge(true));
  $('btnLoadFilter').addEventListener('click', loadFilter);
  $('btnSaveFilter').addEventListener('click', saveFilter);
  $('btnExcel').addEventListener('click', () => exportList('xls'));
  $('btnXlsx').addEventListener('click', () => exportList('xlsx'));
  $('btnCsv').addEventListener('click', () => exportList('csv'));
  $('alarmSignal').addEventListener('change', () => savePrefs({ alarmSignal: $('alarmSignal').checked }));
  $('search').addEventListener('input', searchSoon);
  $('listBody').addEventListener('keydown', listKey);
  for (const id of ['rangeStart', 'rangeEnd'])
    $(id).addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); query(); } });
  $('btnPrint').addEventListener("click", printList);
  $('listBody').addEventListener('scroll', render);
  $('rows').parentNode.addEventListener('click', selectRow);
  window.addEventListener('resize', render);
  setInterval(poll, POLL_MS);

  try { await listFilters(); } catch (e) { showMessage(e.message); }
  if (prefs.template && meta.templates.some((t) => t.id === prefs.template)) {
    $('rangeTemplate').value = prefs.template;
    await chooseTemplate();
  }
  // After a reload the last query runs again (its template's range as of now).
  const last = prefs.lastQuery;
  if (last && typeof last.start === 'string') {
    if (!(last.template && last.template === $('rangeTemplate').value)) {
      $('rangeStart').value = last.start;
      $('rangeEnd').value = last.end || '';
    }
    await query();
  }
  document.body.dataset.ready = '1';
}

document.addEventListener('DOMContentLoaded', start);
