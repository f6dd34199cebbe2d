'use strict';
// The login form: the server sets the login cookie and the page opens.

function showLoginMessage(text) {
  const box = document.getElementById('loginMessage');
  box.textContent = text;
  box.hidden = !text;
}

async function login(event) {
  event.preventDefault();
  const name = document.getElementById('loginName').value.trim();
  const password = document.getElementById('loginPassword').value;
  let res;
  let data;
  try {
    res = await fetch('/api/login', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, credentials: 'same-origin',
      body: JSON.stringify({ name, password }),
    });
    data = await res.json();
  } catch (e) {
    showLoginMessage('Сервер не отвечает');
    return;
  }
  if (!res.ok) {
    document.getElementById('loginPassword').value = '';
    showLoginMessage(data.error || ('Ошибка ' + res.status));
    return;
  }
  location.replace('/');
}

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('loginForm').addEventListener('submit', login);
  document.getElementById('loginName').focus();
});
