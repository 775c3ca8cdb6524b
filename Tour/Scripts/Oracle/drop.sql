-- Removes the demonstration schema from Oracle, employees first.
DROP TABLE EMP

DROP TABLE DEPT
