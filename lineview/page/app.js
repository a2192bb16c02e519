'use strict';
// The line view: the server pushes each new snapshot of the line's figures (Server-Sent
// Events); everything from the database is put on the page as text, never as markup.

const $ = (id) => document.getElementById(id);
let snapshot = null;
let chosenChannel = null;
let source = null;
let retry = null;

function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (className) node.className = className;
    return node;
}

function link(path, params) {
    return path + '?' + new URLSearchParams(params).toString();
}

function fillTable(table, data, decorate) {
    table.replaceChildren();
    if (!data) return;
    const head = element('tr');
    for (const title of data.head) head.appendChild(element('th', title));
    table.appendChild(head);
    data.rows.forEach((row, r) => {
        const line = element('tr');
        row.forEach((cell, c) => {
            const td = element('td', cell, (data.classes[r] || [])[c] || '');
            line.appendChild(td);
        });
        if (decorate) decorate(line, r);
        table.appendChild(line);
    });
}

function shownTime(text) {
    return text ? text.replace('T', ' ') : '-';
}

function renderTiles() {
    const box = $('tiles');
    box.replaceChildren();
    if (snapshot.tiles.length === 0) box.appendChild(element('p', '数据库中还没有记录。', 'note'));
    for (const tile of snapshot.tiles) {
        const card = element('div', null, 'tile' + (tile.quiet ? ' quiet' : ''));
        card.dataset.station = tile.station;
        card.appendChild(element('h3', tile.station));
        const list = element('dl');
        const add = (title, value, key) => {
            list.appendChild(element('dt', title));
            const dd = element('dd', value);
            dd.dataset.field = key;
            list.appendChild(dd);
        };
        add('今日已测', tile.tested, 'tested');
        add('直通率', tile.firstPassYield, 'firstPassYield');
        add('最终良率', tile.finalYield, 'finalYield');
        add('近一小时', tile.lastHour, 'lastHour');
        add('最新记录', shownTime(tile.newest), 'newest');
        card.appendChild(list);
        if (tile.quiet) card.appendChild(element('div', '长时间无新记录', 'idle'));
        box.appendChild(card);
    }
}

function renderStations() {
    const select = $('station');
    const chosen = select.value;
    const names = snapshot.tiles.map((t) => t.station);
    const have = Array.from(select.options).slice(1).map((o) => o.value);
    if (names.join('\n') !== have.join('\n')) {
        while (select.options.length > 1) select.remove(1);
        for (const name of names) {
            const option = element('option', name);
            option.value = name;
            select.appendChild(option);
        }
        select.value = names.includes(chosen) ? chosen : '';
    }
}

// The capability is a station's: the chosen one, else the first.
function capabilityStation() {
    const chosen = $('station').value;
    if (chosen) return chosen;
    return snapshot.tiles.length ? snapshot.tiles[0].station : '';
}

function renderChannel() {
    const station = capabilityStation();
    const box = $('channel');
    if (chosenChannel === null || !snapshot.capability[station] ||
        !snapshot.capability[station].channels.includes(chosenChannel)) {
        box.hidden = true;
        return;
    }
    box.hidden = false;
    $('channel-title').textContent = station + ' AIN' + chosenChannel + ' 控制图与直方图';
    const params = { station: station, channel: chosenChannel, v: snapshot.version };
    $('control-chart').src = link('/chart/channel.svg', Object.assign({ kind: 'control' }, params));
    $('histogram').src = link('/chart/channel.svg', Object.assign({ kind: 'histogram' }, params));
}

function renderCapability() {
    const station = capabilityStation();
    const capability = snapshot.capability[station];
    $('capability-csv').href = link('/csv/capability.csv', { station: station });
    if (!capability) {
        $('capability-note').textContent = '没有已判定的记录。';
        fillTable($('capability-table'), null);
        renderChannel();
        return;
    }
    let note = station + '：计划 ' + capability.plan + '（' + capability.planSha256.slice(0, 12) +
        '…），最近 ' + capability.modules + ' 个模块';
    if (!capability.limits) note += '；数据库中没有该计划的文本，无限值，不计算 Cp/Cpk';
    $('capability-note').textContent = note;
    fillTable($('capability-table'), capability.table, (line, r) => {
        const channel = capability.channels[r];
        line.dataset.channel = channel;
        if (channel === chosenChannel) line.classList.add('chosen');
        line.addEventListener('click', () => {
            chosenChannel = channel;
            renderCapability();
        });
    });
    renderChannel();
}

function render() {
    renderStations();
    const station = $('station').value;
    renderTiles();
    const v = snapshot.version;
    $('yield-chart').src = link('/chart/yield.svg', { station: station, v: v });
    $('pareto-chart').src = link('/chart/pareto.svg', { station: station, v: v });
    $('yield-csv').href = link('/csv/yield.csv', { station: station });
    $('pareto-csv').href = link('/csv/pareto.csv', { station: station });
    fillTable($('yield-table'), snapshot.yield[station] || snapshot.yield['']);
    fillTable($('pareto-table'), snapshot.pareto[station] || snapshot.pareto['']);
    renderCapability();
    $('updated').textContent = '数据时间 ' + shownTime(snapshot.readAt);
    document.body.dataset.version = v;
    showState();
}

let serverUp = false;
function showState() {
    const banner = $('banner');
    const state = $('state');
    if (!serverUp) {
        state.textContent = '连接中断';
        state.className = 'state down';
        banner.textContent = '与服务器的连接中断，正在重新连接…（显示的是中断前的数据）';
        banner.hidden = false;
    } else if (snapshot && !snapshot.database) {
        state.textContent = '数据库中断';
        state.className = 'state down';
        banner.textContent = '数据库连接中断，正在重新连接…（显示的是 ' + shownTime(snapshot.readAt) +
            ' 的数据）：' + snapshot.problem;
        banner.hidden = false;
    } else {
        state.textContent = '实时';
        state.className = 'state';
        banner.hidden = true;
    }
    document.body.dataset.live = serverUp && snapshot && snapshot.database ? 'yes' : 'no';
}

function connect() {
    if (retry) {
        clearTimeout(retry);
        retry = null;
    }
    source = new EventSource('/api/events');
    source.addEventListener('snapshot', (event) => {
        serverUp = true;
        snapshot = JSON.parse(event.data);
        render();
    });
    source.addEventListener('error', () => {
        serverUp = false;
        showState();
        // Closed for good (the server said no, e.g. the login is gone after its restart):
        // find out why, then try again.
        if (source.readyState === EventSource.CLOSED) {
            fetch('/api/snapshot', { credentials: 'same-origin' }).then((answer) => {
                if (answer.status === 401) window.location.assign('/login');
            }).catch(() => {});
            retry = setTimeout(connect, 2000);
        }
    });
}

function renderHistory(serial, data) {
    const box = $('history');
    box.replaceChildren();
    if (data.records.rows.length === 0) {
        box.appendChild(element('p', '没有序列号 ' + serial + ' 的记录。', 'note'));
        return;
    }
    box.appendChild(element('h3', serial + ' 的测试记录（共 ' + data.records.rows.length + ' 条，按时间先后）'));
    const table = element('table');
    table.id = 'history-table';
    fillTable(table, data.records);
    box.appendChild(table);
    data.records.rows.forEach((row, i) => {
        const part = element('div', null, 'history-record');
        part.appendChild(element('h4', (i + 1) + '. ' + shownTime(row[0]) + ' ' + row[1] + ' ' + row[5]));
        const steps = data.steps[i];
        if (steps.rows.length === 0) {
            part.appendChild(element('p', '该记录没有测试步骤（由结果文件上传）。', 'note'));
        } else {
            const t = element('table', null, 'steps');
            fillTable(t, steps);
            part.appendChild(t);
        }
        box.appendChild(part);
    });
}

function search(event) {
    event.preventDefault();
    const serial = $('serial').value;
    if (!serial) return;
    const csv = $('serial-csv');
    csv.href = link('/csv/serial.csv', { serial: serial });
    csv.hidden = false;
    fetch(link('/api/serial', { serial: serial }), { credentials: 'same-origin' })
        .then((answer) => {
            if (!answer.ok) throw new Error(answer.status);
            return answer.json();
        })
        .then((data) => renderHistory(serial, data))
        .catch((error) => {
            $('history').replaceChildren(element('p', '查询失败（' + error.message + '），请稍后再试。', 'note'));
        });
}

document.addEventListener('DOMContentLoaded', () => {
    $('station').addEventListener('change', () => {
        chosenChannel = null;
        if (snapshot) render();
    });
    $('search').addEventListener('submit', search);
    connect();
});
