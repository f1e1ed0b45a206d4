// The staff console: signs in with the club account and calls the
// service's own operations. The token lives in this variable only (never
// in storage or a cookie), so a page of another site cannot act with it.
'use strict';

let token = '';
let refreshTimer = 0;

const byId = (id) => document.getElementById(id);

const kErrors = {
  invalid_credentials: 'Неверный логин или пароль.',
  too_many_attempts: 'Слишком много попыток. Подождите несколько минут.',
  too_many_requests: 'Слишком много запросов. Подождите немного.',
  invalid_token: 'Сеанс истёк. Войдите снова.',
  unknown_code: 'Такого кода нет среди ожидающих или он истёк.',
  unknown_device: 'Такого компьютера нет.',
  short_password: 'Новый пароль короче 8 символов.',
  foreign_origin: 'Запрос с чужой страницы отклонён.',
};

function ErrorText(answer, status) {
  const code = answer.get('error') || '';
  return kErrors[code] || ('Ошибка сервиса (' + status + (code ? ', ' + code : '') + ').');
}

async function Call(operation, fields) {
  const body = new URLSearchParams(fields || {client: 'solvanexus'});
  const headers = {'Content-Type': 'application/x-www-form-urlencoded'};
  if (token) headers.Authorization = 'Bearer ' + token;
  let response;
  try {
    response = await fetch('/accounts/client/' + operation + '/', {
      method: 'POST', headers, body, credentials: 'omit', cache: 'no-store',
      redirect: 'error',
    });
  } catch (e) {
    return {status: 0, answer: new URLSearchParams('error=network')};
  }
  const answer = new URLSearchParams(await response.text());
  if (response.status === 401 && token && operation !== 'login') SignedOut();
  return {status: response.status, answer};
}

function Say(element, text, kind) {
  element.textContent = text;
  element.className = 'message' + (kind ? ' ' + kind : '');
}

function Show(page) {
  for (const id of ['signin', 'computers', 'password-page']) {
    byId(id).hidden = id !== page;
  }
  byId('nav').hidden = page === 'signin';
}

function Ago(seconds) {
  const s = Number(seconds);
  if (s < 60) return s + ' с назад';
  if (s < 3600) return Math.floor(s / 60) + ' мин назад';
  if (s < 86400) return Math.floor(s / 3600) + ' ч назад';
  return Math.floor(s / 86400) + ' дн назад';
}

function Cell(row, text, className) {
  const cell = row.insertCell();
  cell.textContent = text;
  if (className) cell.className = className;
  return cell;
}

function ActionCell(row, label, className, action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = label;
  button.className = className;
  button.addEventListener('click', action);
  row.insertCell().append(button);
}

async function Refresh() {
  const {status, answer} = await Call('device-list');
  if (status !== 200) {
    if (token) Say(byId('message'), ErrorText(answer, status), 'error');
    return;
  }
  const pending = byId('pending').tBodies[0];
  const devices = byId('devices').tBodies[0];
  pending.replaceChildren();
  devices.replaceChildren();
  const count = Number(answer.get('count') || 0);
  for (let i = 0; i < count; ++i) {
    const field = (name) => answer.get(name + '_' + i) || '';
    const state = field('state');
    if (state === 'pending') {
      const row = pending.insertRow();
      row.dataset.code = field('code');
      Cell(row, field('code'), 'code');
      Cell(row, field('name'));
      Cell(row, field('mac'), 'code');
      Cell(row, Ago(field('age')));
      const code = field('code');
      ActionCell(row, 'Подтвердить', '', () => Approve(code));
      ActionCell(row, 'Отклонить', 'danger', () => Reject(code));
    } else {
      const row = devices.insertRow();
      row.dataset.id = field('id');
      Cell(row, field('id'), 'id');
      Cell(row, field('name'));
      Cell(row, field('seen') === '' ? 'ещё не было' : Ago(field('seen')));
      const online = field('online') === '1';
      Cell(row, online ? 'В сети' : 'Не в сети', online ? 'online' : 'offline');
      const id = field('id');
      ActionCell(row, 'Отозвать', 'danger', () => Revoke(id));
    }
  }
  byId('pending-empty').hidden = pending.rows.length > 0;
  byId('devices-empty').hidden = devices.rows.length > 0;
}

async function Approve(code) {
  const {status, answer} = await Call('device-approve', {code});
  if (status === 200) {
    Say(byId('message'), 'Компьютер «' + answer.get('name') + '» подтверждён: ' + answer.get('id') + '.', 'done');
    byId('approve-code').value = '';
  } else {
    Say(byId('message'), ErrorText(answer, status), 'error');
  }
  await Refresh();
}

async function Reject(code) {
  if (!window.confirm('Отклонить запрос с кодом ' + code + '?')) return;
  const {status, answer} = await Call('device-revoke', {code});
  Say(byId('message'), status === 200 ? 'Запрос ' + code + ' отклонён.' : ErrorText(answer, status),
      status === 200 ? 'done' : 'error');
  await Refresh();
}

async function Revoke(id) {
  if (!window.confirm('Отозвать доступ компьютера ' + id + '?')) return;
  const {status, answer} = await Call('device-revoke', {id});
  Say(byId('message'), status === 200 ? 'Доступ ' + id + ' отозван.' : ErrorText(answer, status),
      status === 200 ? 'done' : 'error');
  await Refresh();
}

function SignedOut() {
  token = '';
  window.clearInterval(refreshTimer);
  byId('who').textContent = '';
  // Nothing of this account stays for the next one to read.
  for (const id of ['message', 'password-message']) Say(byId(id), '');
  byId('approve-code').value = '';
  byId('pending').tBodies[0].replaceChildren();
  byId('devices').tBodies[0].replaceChildren();
  Show('signin');
}

async function SignIn(event) {
  event.preventDefault();
  const password = byId('password');
  const {status, answer} = await Call('login', {username: byId('login').value, password: password.value});
  password.value = '';
  if (status !== 200) {
    Say(byId('signin-message'), ErrorText(answer, status), 'error');
    return;
  }
  token = answer.get('token');
  Say(byId('signin-message'), '');
  byId('who').textContent = answer.get('username') + ' · клуб ' + answer.get('club');
  byId('club-title').textContent = 'Компьютеры клуба «' + answer.get('club') + '»';
  byId('password-username').value = answer.get('username');
  if (window.location.hash === '#password') {
    Show('password-page');
  } else {
    Show('computers');
  }
  await Refresh();
  refreshTimer = window.setInterval(Refresh, 10000);
}

async function ChangePassword(event) {
  event.preventDefault();
  const current = byId('current-password');
  const fresh = byId('new-password');
  const repeat = byId('repeat-password');
  const message = byId('password-message');
  if (fresh.value !== repeat.value) {
    Say(message, 'Новые пароли не совпадают.', 'error');
    return;
  }
  const {status, answer} = await Call('password-change', {password: current.value, new_password: fresh.value});
  current.value = fresh.value = repeat.value = '';
  Say(message, status === 200 ? 'Пароль изменён. Другие входы с этим аккаунтом завершены.' : ErrorText(answer, status),
      status === 200 ? 'done' : 'error');
}

async function SignOut() {
  await Call('logout');
  SignedOut();
}

window.addEventListener('DOMContentLoaded', () => {
  byId('signin-form').addEventListener('submit', SignIn);
  byId('approve-form').addEventListener('submit', (event) => {
    event.preventDefault();
    Approve(byId('approve-code').value.trim());
  });
  byId('password-form').addEventListener('submit', ChangePassword);
  byId('refresh').addEventListener('click', Refresh);
  byId('show-computers').addEventListener('click', () => Show('computers'));
  byId('show-password').addEventListener('click', () => Show('password-page'));
  byId('sign-out').addEventListener('click', SignOut);
  Show('signin');
});
